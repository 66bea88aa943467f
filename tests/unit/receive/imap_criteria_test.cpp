// Search and sort criteria on the wire: plain criteria go as they are, 8-bit text becomes
// literals, and criteria that would leave their command are refused.
#include "receive/imap_criteria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ImapCriteria, PlainCriteriaGoAsTheyAre) {
    for (const std::string criteria : {"ALL", "FROM \"ann\" (SINCE 1-Feb-2024 UNSEEN)", "OR SUBJECT \"a (b\" BODY \"\\\"q\\\"\"",
                                       "NOT DELETED", "REVERSE DATE"}) {
        const imap::CriteriaText text = imap::CriteriaForWire(criteria);
        EXPECT_EQ(text.problem, "") << criteria;
        EXPECT_EQ(text.pieces, std::vector<std::string>{criteria});
        EXPECT_FALSE(text.eightBit);
    }
}

TEST(ImapCriteria, EightBitTextBecomesLiterals) {
    const imap::CriteriaText text = imap::CriteriaForWire("SUBJECT \"gr\xC3\xBC\xC3\x9F" "e \\\"x\\\"\" FROM j\xC3\xB6rg (UNSEEN)");
    EXPECT_EQ(text.problem, "");
    EXPECT_TRUE(text.eightBit);
    EXPECT_EQ(text.pieces, (std::vector<std::string>{"SUBJECT {11}\r\n", "gr\xC3\xBC\xC3\x9F" "e \"x\" FROM {5}\r\n",
                                                     "j\xC3\xB6rg (UNSEEN)"}));
}

TEST(ImapCriteria, CriteriaThatWouldLeaveTheirCommandAreRefused) {
    const std::vector<std::string> refused = {"ALL\r\n2 DELETE INBOX", "ALL\n", std::string("A\0B", 3), "TEXT {5}", "TEXT x{5}",
                                       "SUBJECT \"open", "SUBJECT \"a\r\nb\"", "(UNSEEN", "UNSEEN)", ") (", "DATE) US-ASCII ALL"};
    for (const std::string& criteria : refused) {
        EXPECT_NE(imap::CriteriaForWire(criteria).problem, "") << criteria;
    }
    EXPECT_EQ(imap::CriteriaForWire("SUBJECT \"{5}\"").problem, "");  // inside a quoted string it is text
}

// Each refusal names its reason, the first one met from the left.
TEST(ImapCriteria, EachRefusalSaysWhy) {
    struct Case { std::string criteria, problem; };
    const Case cases[] = {
        {"ALL\r\n2 DELETE INBOX", "holds a line break"},
        {std::string("A\0B", 3), "holds a line break"},
        {"SUBJECT \"a\nb\"", "holds a line break"},
        {"TEXT x{5}", "holds a '{' outside a quoted string"},
        {"SUBJECT \"open", "has a quoted string without its closing quote"},
        {"SUBJECT \"open\\\"", "has a quoted string without its closing quote"},  // the quote is escaped
        {"(UNSEEN", "leaves a parenthesis open"},
        {"UNSEEN) (", "closes a parenthesis it did not open"},
        {"(\"x\r\"", "holds a line break"},  // before the open parenthesis counts
        {"SUBJECT \"\xC3\xBC\" {5}", "holds a '{' outside a quoted string"},  // after a literal was made
    };
    for (const Case& c : cases) EXPECT_EQ(imap::CriteriaForWire(c.criteria).problem, c.problem) << testing::PrintToString(c.criteria);
}

}  // namespace
