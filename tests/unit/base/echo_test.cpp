// The one cleaning of peer and message text before it reaches a terminal.
#include "base/echo.h"

#include <gtest/gtest.h>

#include <string>

TEST(PrintablePeerText, ControlCharactersBecomeQuestionMarks) {
    struct Case { std::string text; std::string withLineEnds; std::string withoutLineEnds; };
    const Case cases[] = {
        {"plain text", "plain text", "plain text"},
        {"tab\there", "tab\there", "tab\there"},
        {"line\r\n", "line\r\n", "line??"},
        {"a\nb", "a\nb", "a?b"},
        {"\x1b[2J\x07", "?[2J?", "?[2J?"},
        {std::string("nul\0x", 5), "nul?x", "nul?x"},
        {"del\x7f", "del?", "del?"},
        // C1 controls as UTF-8 writes them: one mark for the two bytes.
        {"csi\xc2\x9b" "2J", "csi?2J", "csi?2J"},
        {"\xc2\x80\xc2\x9f", "??", "??"},
        // Printable characters around them stay, UTF-8 and 8-bit charsets alike.
        {"caf\xc3\xa9 \xc2\xa0\xc2\xa9", "caf\xc3\xa9 \xc2\xa0\xc2\xa9", "caf\xc3\xa9 \xc2\xa0\xc2\xa9"},
        {"\xe2\x82\xac \x80\x9b \xe9", "\xe2\x82\xac \x80\x9b \xe9", "\xe2\x82\xac \x80\x9b \xe9"},
        {"end\xc2", "end\xc2", "end\xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printablePeerText(c.text, true), c.withLineEnds) << c.text;
        EXPECT_EQ(printablePeerText(c.text, false), c.withoutLineEnds) << c.text;
    }
}

TEST(PrintablePeerText, TheEchoKeepsLineEnds) {
    testing::internal::CaptureStdout();
    echoPeerText("+OK \x1b]0;x\x07\xc2\x9b ready\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "+OK ?]0;x?? ready\r\n");
}
