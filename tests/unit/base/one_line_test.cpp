// One-line values: every CR and LF becomes a blank, nothing else changes.
#include "base/one_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OneLine, LineBreaksBecomeBlanks) {
    struct Case { std::string value, line; };
    const Case cases[] = {
        {"text/plain", "text/plain"},
        {"a\r\nBcc: x@y", "a  Bcc: x@y"},  // no header of its own
        {"\n", " "},
        {"\r\r", "  "},
        {"", ""},
        {std::string("a\0\tb\xe4", 5), std::string("a\0\tb\xe4", 5)},  // other bytes stay
    };
    for (const Case& c : cases) EXPECT_EQ(oneLine(c.value), c.line) << testing::PrintToString(c.value);
}

}  // namespace
