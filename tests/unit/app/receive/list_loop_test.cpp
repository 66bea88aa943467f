/*
 * Checks the two halves of loop protection: recognising mail that a program sent, and marking the
 * list's own mail so that it is recognised when it comes back. The headers written in the second
 * test are of the kinds the first one looks for, so a change to either side has to keep them
 * matching.
 */
#include "receive/list_loop.h"

#include <gtest/gtest.h>

TEST(ListLoop, AutomaticMailIsRecognised) {
    struct Case { AutomaticMarks marks; const char* reason; };
    const Case cases[] = {
        {{"", "", "", ""}, ""},
        {{"no", "", "", ""}, ""},
        {{" No (a person wrote this)", "", "", ""}, ""},
        {{"auto-replied", "", "", ""}, "Auto-Submitted"},
        {{"auto-generated; owner-email=x@y", "", "", ""}, "Auto-Submitted"},
        {{"", "bulk", "", ""}, "Precedence"},
        {{"", "LIST", "", ""}, "Precedence"},
        {{"", "junk", "", ""}, "Precedence"},
        {{"", "first-class", "", ""}, ""},
        {{"", "", "Team <team.example.org>", ""}, "List-Id"},
        {{"", "", "<TEAM.example.org>", ""}, "List-Id"},
        {{"", "", "<other.example.org>", ""}, ""},
        {{"", "", "", "someone@else.org,team@example.org"}, "X-Loop"},
        {{"", "", "", "Team@Example.org"}, "X-Loop"},
        {{"", "", "", "oteam@example.org"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(automaticReason(c.marks, "The Team <team@example.org>"), c.reason)
            << c.marks.autoSubmitted << "|" << c.marks.precedence << "|" << c.marks.listId << "|" << c.marks.xLoop;
}

TEST(ListLoop, TheListMarksWhatItSends) {
    // The @ becomes a dot, giving the same id that the List-Id cases above are matched against.
    EXPECT_EQ(listIdOf("team@example.org"), "<team.example.org>");
    EXPECT_EQ(distributionHeaders("The Team <team@example.org>"),
              "X-Loop: team@example.org\r\nPrecedence: list\r\nList-Id: <team.example.org>\r\n"
              "List-Unsubscribe: <mailto:team@example.org?subject=unsubscribe>\r\n");
    EXPECT_EQ(replyHeaders("team@example.org", false), "Auto-Submitted: auto-replied\r\nX-Loop: team@example.org\r\n");
    EXPECT_EQ(replyHeaders("team@example.org", true), "Auto-Submitted: auto-generated\r\nX-Loop: team@example.org\r\n");
    // An address that would break a header line cannot start one of its own.
    EXPECT_EQ(distributionHeaders("team@example.org\r\nBcc: x@y").find("\r\nBcc"), std::string::npos);
}
