/*
 * Fills the two shared alias lists and checks what expandAliases makes of a recipient list and
 * what it reports in found. All rows use one alias table, whose order decides which alias wins.
 */
#include "aliases.h"

#include <gtest/gtest.h>

#include "address_lists.h"

namespace {
void setAliases(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    aliasNames().Clear();
    aliasValues().Clear();
    for (const auto& [name, value] : pairs) {
        // A name and its value share an index, so both lists must grow together.
        aliasNames().Push(name);
        aliasValues().Push(value);
    }
}
}  // namespace

TEST(Aliases, GroupWordsAndNamedAddresses) {
    setAliases({{"staff", "a@x.org,b@x.org"},
                {"joe@x.org", "joe.bloggs@x.org"},
                {"Joe <joe@x.org>", "named@x.org"},
                {"joe@x.org", "last@x.org"}});
    struct Case { const char* list; const char* expected; int found; };
    const Case cases[] = {
        {"staff", "a@x.org,b@x.org", 1},
        {"STAFF", "a@x.org,b@x.org", 1},
        {"Joe <joe@x.org>", "named@x.org", 1},          // name and address both match: first wins
        {"joe@x.org", "last@x.org", 1},                 // only the bare address: the last such alias
        {"Ann <joe@x.org>", "last@x.org", 1},
        {"nobody@x.org", "nobody@x.org", 0},
        {"staff; nobody@x.org,  \"staff\"", "a@x.org,b@x.org,nobody@x.org,a@x.org,b@x.org", 1},
        {",staff", ",staff", 0},                        // a separator that opens an entry is text
        {"", "", 0},
        {"staff,", "a@x.org,b@x.org", 1},
    };
    for (const auto& c : cases) {
        // Starts at neither expected value, so a call that leaves found unwritten cannot pass, not
        // even where 0 is expected.
        int found = -1;
        EXPECT_EQ(expandAliases(c.list, found), c.expected) << c.list;
        EXPECT_EQ(found, c.found) << c.list;
    }
}
