// Leading numbers: what atoi reads (white space, a sign, digits), bounded at 64 bits, and where
// the text is left.
#include "base/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(LeadingNumber, ReadsAsAtoiDoesWithoutOverflow) {
    struct Case { std::string text; std::optional<std::int64_t> value; std::string rest; };
    const Case cases[] = {
        {"42", 42, ""},
        {"  42abc", 42, "abc"},
        {"\t\n\v\f\r 7 8", 7, " 8"},      // all of the C library's white space
        {"+3", 3, ""},
        {"-7x", -7, "x"},
        {"007", 7, ""},
        {"-0", 0, ""},
        {"12.5", 12, ".5"},
        {"1e3", 1, "e3"},
        {"0x1A", 0, "x1A"},
        {"9223372036854775807", kMax, ""},
        {"9223372036854775808", kMax, ""},  // one past the limit saturates
        {"99999999999999999999999999 rest", kMax, " rest"},
        {"-9223372036854775808", kMin, ""},  // the most negative value is exact
        {"-9223372036854775809", kMin, ""},
        {"-99999999999999999999999999", kMin, ""},
        // No digit: nothing, and the text stays as it was.
        {"", std::nullopt, ""},
        {"   ", std::nullopt, "   "},
        {"abc", std::nullopt, "abc"},
        {"+", std::nullopt, "+"},
        {" - 5", std::nullopt, " - 5"},   // nothing may stand between the sign and the digits
        {"+-5", std::nullopt, "+-5"},
        {"--5", std::nullopt, "--5"},
        {"\xa0" "5", std::nullopt, "\xa0" "5"},  // a no-break space is no white space
        {std::string("\0" "5", 2), std::nullopt, std::string("\0" "5", 2)},
        {std::string("5\0" "6", 3), 5, std::string("\0" "6", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::string_view text = c.text;
        EXPECT_EQ(takeLeadingNumber(text), c.value);
        EXPECT_EQ(text, c.rest);
        EXPECT_EQ(leadingNumber(c.text), c.value.value_or(0));
    }
}

TEST(LeadingNumber, TakesNumbersOneAfterAnother) {
    std::string_view line = "1 1200\r\n";
    EXPECT_EQ(takeLeadingNumber(line), 1);
    EXPECT_EQ(takeLeadingNumber(line), 1200);
    EXPECT_EQ(takeLeadingNumber(line), std::nullopt);
    EXPECT_EQ(line, "\r\n");
}

}  // namespace
