// QuotedPrintable and EncodeHeaderWord: the edge cases of the rules, then properties over
// random bodies (line length, no leading '.', decodes back to the input).
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "codec/encoded_word.h"
#include "codec/quoted_printable.h"

namespace {

// Starts at column 1, the beginning of a line, as for a fresh body. Through columnOut a caller can
// look at the column the function left behind.
std::string qp(const std::string& in, bool header = false, int* columnOut = nullptr) {
    int column = 1;
    Str out = QuotedPrintable(in.data(), in.size(), column, header);
    if (columnOut) *columnOut = column;
    return out.str();
}

struct QpCase {
    const char* name;
    // A std::string and not a char pointer, so that a case can contain a NUL byte by giving its
    // length.
    std::string input;
    bool header;
    std::string expected;
};

class QpTable : public ::testing::TestWithParam<QpCase> {};

TEST_P(QpTable, Encodes) {
    const QpCase& c = GetParam();
    EXPECT_EQ(qp(c.input, c.header), c.expected) << c.name;
}

// As many literals as one line takes before the soft break; with the '=' of the break the line has
// 73 characters.
const std::string k72(72, 'a');

// In header mode plain characters do not move the column. So in "a.b" the dot still meets column 1
// and is encoded as at a line start, while after an encoded byte the column is 3 and the dot
// stays. A trailing blank is encoded only if a line end follows it in the same input, which is why
// "a " is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, QpTable,
    ::testing::Values(
        QpCase{"equals", "a=b", false, "a=3Db"},
        QpCase{"blank before CRLF", "a \r\nb", false, "a=20\r\nb"},
        QpCase{"tab before LF", "a\t\nb", false, "a=09\nb"},
        QpCase{"blank not before a line end", "a b", false, "a b"},
        QpCase{"blank as the last byte", "a ", false, "a "},
        QpCase{"leading dot", ".x", false, "=2Ex"},
        QpCase{"dot after a line end", "a\n.\r\n.", false, "a\n=2E\r\n=2E"},
        QpCase{"dot inside a line", "a.b", false, "a.b"},
        QpCase{"8-bit and controls", std::string("\xE9\x7F\x80\x01\x1F\t", 6), false,
               "=E9=7F=80=01=1F\t"},
        QpCase{"NUL byte", std::string("a\0b", 3), false, "a=00b"},
        QpCase{"80 letters", std::string(80, 'a'), false, k72 + "=\r\n" + std::string(8, 'a')},
        QpCase{"dot after a soft break", k72 + ".b", false, k72 + "=\r\n=2Eb"},
        QpCase{"empty", "", false, ""},
        QpCase{"header blank", "a b", true, "a=20b"},
        QpCase{"header specials", "?_=\t", true, "=3F=5F=3D=09"},
        QpCase{"header dot while column is 1", "a.b", true, "a=2Eb"},
        QpCase{"header dot after an encoding", "\xE9.", true, "=E9."},
        QpCase{"header 8-bit", "caf\xE9", true, "caf=E9"},
        QpCase{"header long, never broken", std::string(200, 'x'), true, std::string(200, 'x')}),
    [](const ::testing::TestParamInfo<QpCase>& info) {
        std::string n;
        for (char ch : std::string(info.param.name)) {
            // GoogleTest accepts only letters, digits and underscores in these names and wants
            // them unique, so two cases must differ in more than punctuation. The cast is needed
            // because isalnum is undefined for negative values other than EOF.
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

TEST(QuotedPrintable, SoftBreakOfEncodedBytes) {
    // 25 triplets fill a line (75 characters), the 26th goes to the next line.
    std::string in(26, '\xFF');
    std::string line;
    for (int i = 0; i < 25; ++i) line += "=FF";
    // The 75 characters and the '=' of the soft break make 76, the longest line that is allowed.
    EXPECT_EQ(qp(in), line + "=\r\n=FF");
}

TEST(QuotedPrintable, ColumnAfterEncodedSoftBreakIsTrue) {
    // After a break forced by an encoded byte the column counts the triplet's three characters
    // (see quoted_printable.cpp): the new line takes 69 more literals, not 70, so that 70 literals
    // and a triplet do not make a line of 76 characters plus '=' (77).
    std::string in(26, '\xFF');
    in += std::string(70, 'a');
    in += "\xFF";
    const std::string out = qp(in);
    std::string first;
    for (int i = 0; i < 25; ++i) first += "=FF";
    // The second line has 3 + 69 = 72 characters before its break, the same limit as for a line of
    // literals alone. The 70th 'a' opens the third line.
    EXPECT_EQ(out, first + "=\r\n=FF" + std::string(69, 'a') + "=\r\na=FF");
}

TEST(QuotedPrintable, ColumnCarriesAcrossCalls) {
    int column = 1;
    std::string a(40, 'a');
    std::string out = QuotedPrintable(a.data(), a.size(), column, false).str();
    // The column is the position of the next character, so 40 characters lead from 1 to 41. The
    // second call has room for 32 more up to 72, breaks, and puts the other 8 on a new line, which
    // gives 9.
    EXPECT_EQ(column, 41);
    out += QuotedPrintable(a.data(), a.size(), column, false).str();
    EXPECT_EQ(out, std::string(72, 'a') + "=\r\n" + std::string(8, 'a'));
    EXPECT_EQ(column, 9);
}

TEST(QuotedPrintable, CrLeavesColumnLfResets) {
    int column = 1;
    std::string in = "ab\r";
    QuotedPrintable(in.data(), in.size(), column, false);
    // Two letters move the column from 1 to 3 and the '\r' adds nothing. The '\n' arrives in a
    // separate call and resets it, so a line end may be divided between two calls.
    EXPECT_EQ(column, 3);
    in = "\n";
    QuotedPrintable(in.data(), in.size(), column, false);
    EXPECT_EQ(column, 1);
    int headerColumn = 1;
    in = "\xE9\xE9";
    QuotedPrintable(in.data(), in.size(), headerColumn, true);
    EXPECT_EQ(headerColumn, 5);  // header mode adds only the 2 of each triplet
}

// A reference decoder for the round trip: soft breaks vanish, =XX gives the byte.
std::string qpDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '=') {
            // Must be tested before the hexadecimal case: for "\r\n" std::stoi finds no digits and
            // throws.
            if (s.compare(i, 3, "=\r\n") == 0) {
                i += 3;
                continue;
            }
            // Two hexadecimal digits give one byte, "E9" for example 233, which the cast turns
            // into the char with that bit pattern.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string randomBody(std::mt19937& rng, std::size_t n) {
    static const std::string pieces[] = {"a", "b", "Z", " ", "\t", ".", "=", "?", "_", "\r\n", "\n",
                                         "\xE9", "\xFF", "\x01", "~", "0"};
    std::string s;
    // The upper bound is the last index of pieces, which has 16 entries; both have to change
    // together.
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> run(1, 90);
    // The result can be longer than n, by up to 89 bytes when a run of 90 starts one byte short.
    // Line ends are added as whole pieces, so a '\r' comes only with its '\n'.
    while (s.size() < n) {
        const std::string& p = pieces[pick(rng)];
        const int r = (p == "a" || p == "\xFF") ? run(rng) : 1;  // long runs reach the breaks
        for (int i = 0; i < r; ++i) s += p;
    }
    return s;
}

TEST(QuotedPrintable, BodyLinesAreShortAndNeverStartWithDot) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        const std::string in = randomBody(rng, 1 + round * 7);
        const std::string out = qp(in);
        std::size_t start = 0;
        // With <= the empty rest behind a final '\n' is looked at as well. The loop ends because
        // start becomes out.size() + 1 after the last line.
        while (start <= out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            std::string line = out.substr(start, end - start);
            // The '\r' belongs to the line end and does not count towards the 76 characters,
            // whereas the '=' of a soft break does.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ASSERT_LE(line.size(), 76u) << "round " << round << ": " << line;
            ASSERT_FALSE(!line.empty() && line[0] == '.') << "round " << round;
            start = end + 1;
        }
        ASSERT_EQ(qpDecode(out), in) << "round " << round;
        for (unsigned char c : out) {
            // What remains is printable ASCII, tabs and line ends; 127 and everything from 128 up
            // must have been encoded.
            ASSERT_TRUE(c <= 126 && (c >= 32 || c == '\r' || c == '\n' || c == '\t'));
        }
    }
}

TEST(QuotedPrintable, HeaderModeNeverBreaksAndEncodesSpecials) {
    std::mt19937 rng(777);
    for (int round = 0; round < 100; ++round) {
        std::string in = randomBody(rng, 50 + round * 5);
        const std::string out = qp(in, true);
        EXPECT_EQ(out.find("=\r\n"), std::string::npos);
        for (char c : out) {
            ASSERT_NE(c, ' ');
            ASSERT_NE(c, '\t');
            ASSERT_NE(c, '?');
            ASSERT_NE(c, '_');
        }
        // The same decoder works for header text, because a blank is written as =20 and not as
        // '_', and a real '_' is written as =5F.
        ASSERT_EQ(qpDecode(out), in);
    }
}

TEST(EncodeHeaderWord, AsciiUnchanged) {
    const Str v = "Hello there";
    const Str out = EncodeHeaderWord("iso-8859-1", 1, v);
    EXPECT_EQ(out, "Hello there");
    // Unchanged text must come back as the same storage and not as a copy with equal contents.
    EXPECT_TRUE(out.sharesWith(v));
}

TEST(EncodeHeaderWord, DisabledUnchanged) {
    EXPECT_EQ(EncodeHeaderWord("iso-8859-1", 0, "caf\xE9"), "caf\xE9");
}

TEST(EncodeHeaderWord, FirstByteEightBit) {
    // Once one byte needs encoding, the whole value goes into a single word, the plain letters and
    // the blank included.
    EXPECT_EQ(EncodeHeaderWord("iso-8859-1", 1, "\xC9t\xE9 ok?"),
              "=?iso-8859-1?q?=C9t=E9=20ok=3F?=");
}

TEST(EncodeHeaderWord, TildeIsNotEightBit) {
    // '~' is 0x7E, the highest printable ASCII character, and marks the upper edge of what leaves
    // a value unencoded.
    EXPECT_EQ(EncodeHeaderWord("utf-8", 1, "a~b c"), "a~b c");
}

TEST(EncodeHeaderWord, LongValueIsOneWord) {
    std::string v(300, '\xE9');
    const std::string out = EncodeHeaderWord("utf-8", 1, Str(v)).str();
    EXPECT_EQ(out.size(), std::string("=?utf-8?q?" "?=").size() + 900);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text.
    EXPECT_EQ(out.rfind("=?", 0), 0u);
    EXPECT_EQ(out.find("\r\n"), std::string::npos);
}

TEST(EncodeHeaderWord, NullValue) {
    // A Str without a value must give a result that compares equal to the empty text.
    EXPECT_EQ(EncodeHeaderWord("utf-8", 1, Str()), "");
}

}  // namespace
