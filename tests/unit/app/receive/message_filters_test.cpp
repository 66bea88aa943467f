/*
 * Exercises the checks that let a fetched message through or hold it back: a To field is split
 * into entries, an entry passes by masquerade name or by alias, and a pattern is held against one
 * whole value. The alias lists live outside the fixture, so they are emptied before and after each
 * test, and a test that needs an alias pushes its own.
 */
#include "receive/message_filters.h"

#include <gtest/gtest.h>

#include "address_lists.h"

namespace {
class MessageFilters : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        aliasNames().Clear();
        aliasValues().Clear();
    }
};
}  // namespace

TEST_F(MessageFilters, ToEntriesSplitAtCommasAndSemicolonsKeepingLeadingBlanks) {
    EXPECT_EQ(toFieldEntries("Ann <a@x>, Bob <b@x>;Cy <c@x>  "),
              (std::vector<std::string>{"Ann <a@x>", " Bob <b@x>", "Cy <c@x>"}));
    // An empty field still gives one empty entry, so a loop over the result runs once, not zero
    // times.
    EXPECT_EQ(toFieldEntries(""), std::vector<std::string>{""});
}

TEST_F(MessageFilters, MasqueradeNameMustEqualADisplayNameExactly) {
    struct Case { const char* to; const char* masquerade; bool passes; };
    const Case cases[] = {
        {"Sales Team <sales@x>", "Sales Team", true},
        {"\"Sales Team\" <sales@x>", "Sales Team", true},
        {"sales@x (Sales Team)", "Sales Team", true},
        {"Sales Team <sales@x>", "sales team", false},  // case counts
        {"Ann <a@x>,Sales Team <sales@x>", "Sales Team", true},
        {"Ann <a@x>, Sales Team <sales@x>", "Sales Team", false},  // the leading blank stays
        {"sales@x", "Sales Team", false},
        {"sales@x", "", false},  // no masquerade name matches nothing, not the empty name
        {"[unknown]", "Sales Team", false},
    };
    // The last argument stays false here, so only the name comparison can let a message through.
    for (const Case& c : cases)
        EXPECT_EQ(passesRecipientFilter(c.to, c.masquerade, false), c.passes) << c.to << " / " << c.masquerade;
}

TEST_F(MessageFilters, AliasFileLetsThroughMessagesForAnAlias) {
    aliasNames().Push("team@x");
    aliasValues().Push("a@x,b@x");
    // The matching entry is " team@x" with its leading blank, which stops a masquerade name but
    // not an alias.
    EXPECT_TRUE(passesRecipientFilter("Someone <other@x>, team@x", "", true));
    EXPECT_TRUE(passesRecipientFilter("TEAM@X", "", true));
    EXPECT_FALSE(passesRecipientFilter("other@x", "", true));
    EXPECT_FALSE(passesRecipientFilter("team@x", "", false));  // without an alias file
    // Either test may let a message through.
    EXPECT_TRUE(passesRecipientFilter("Boss <boss@x>", "Boss", true));
}

TEST_F(MessageFilters, PatternsMatchWholeValuesIgnoringCase) {
    struct Case { const char* value; const char* pattern; int excludes; bool passes; };
    const Case cases[] = {
        {"Report1", "report#", 0, true},
        {"REPORT7", "report#", 0, true},
        {"Report10", "report#", 0, false},
        {"Report10", "report@", 0, true},
        {"Report10", "report#", 1, true},  // "-nopat:" lets through what does not match
        {"Report1", "report#", 1, false},
        {"Mail from the Example team", "*example*", 0, true},
        {"someone@else.org", "*example*", 0, false},
        {"[no subject]", "*", 0, true},
    };
    // "report#" takes a single digit, so "Report10" has a character left over and fails; with
    // excludes set, that same mismatch passes.
    for (const Case& c : cases)
        EXPECT_EQ(passesPattern(c.value, c.pattern, c.excludes), c.passes) << c.value << " ~ " << c.pattern;
}
