// The ASCII helpers: each white-space class on every byte, case folding that leaves 8-bit bytes
// alone, hexadecimal digit values, and comparison and search without regard to case.
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Every byte value against the three white-space classes, the digits and the letters: a class
// that took one byte too many (VT as a blank, 0xA0 as a space) shows here.
TEST(Ascii, ClassesOfEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        EXPECT_EQ(ascii::isBlank(c), b == ' ' || b == '\t');
        EXPECT_EQ(ascii::isLineEnd(c), b == '\r' || b == '\n');
        EXPECT_EQ(ascii::isBlankOrLineEnd(c), b == ' ' || b == '\t' || b == '\r' || b == '\n');
        EXPECT_EQ(ascii::isSpace(c), b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r');
        EXPECT_EQ(ascii::isDigit(c), b >= '0' && b <= '9');
        EXPECT_EQ(ascii::isLetter(c), (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
    }
}

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        const bool upperLetter = b >= 'A' && b <= 'Z', lowerLetter = b >= 'a' && b <= 'z';
        EXPECT_EQ(ascii::lower(c), upperLetter ? static_cast<char>(b + 32) : c);
        EXPECT_EQ(ascii::upper(c), lowerLetter ? static_cast<char>(b - 32) : c);
    }
}

TEST(Ascii, HexValues) {
    struct Case { char c; int value; };
    const Case cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'A', 10}, {'f', 15}, {'F', 15},
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xc1', -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii::hexValue(c.c), c.value) << static_cast<int>(c.c);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(ascii::hexValue(ascii::kHexDigits[static_cast<std::size_t>(v)]), v);
    std::string out = "=";
    for (unsigned char byte : {0x00, 0x0a, 0x3d, 0xa0, 0xff}) ascii::appendHexByte(out, byte);
    EXPECT_EQ(out, "=000A3DA0FF");
}

TEST(Ascii, ComparisonWithoutCase) {
    struct Case { std::string text, other; bool equal, startsWith; };
    const Case cases[] = {
        {"FETCH", "fetch", true, true},
        {"Content-Type: text/plain", "content-type:", false, true},
        {"content-type", "CONTENT-TYPE:", false, false},  // a longer prefix never matches
        {"HOSTNAME x", "HOST", false, true},
        {" HOST", "HOST", false, false},
        {"HOST_", "HOST-", false, false},  // '_' and '-' are no case pair
        {"[\\]", "{|}", false, false},      // nor are the brackets next to the letters
        {"@", "`", false, false},
        {"\xc4\xe4", "\xe4\xc4", false, false},  // 8-bit bytes compare as they are
        {"\xc4", "\xc4", true, true},
        {std::string("a\0b", 3), std::string("A\0B", 3), true, true},  // NUL is a plain byte
        {"", "", true, true},
        {"abc", "", false, true},
        {"", "a", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " ~ " + c.other);
        EXPECT_EQ(ascii::equalNoCase(c.text, c.other), c.equal);
        EXPECT_EQ(ascii::equalNoCase(c.other, c.text), c.equal);
        EXPECT_EQ(ascii::startsWithNoCase(c.text, c.other), c.startsWith);
    }
}

TEST(Ascii, SearchWithoutCase) {
    struct Case { std::string text, pattern; std::optional<std::size_t> at; };
    const Case cases[] = {
        {"* OK [CAPABILITY IMAP4rev1]", "[capability ", 5},
        {"boundary=x; BOUNDARY=y", "Boundary=", 0},
        {"xxABC", "abc", 2},
        {"aaab", "AAB", 1},  // a false start is passed over
        {"abc", "abcd", std::nullopt},
        {"abc", "", 0},
        {"", "", 0},
        {"", "x", std::nullopt},
        {"ab", "b", 1},      // the last possible position
        {"ab\xe4", "\xc4", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii::findNoCase(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
}

}  // namespace
