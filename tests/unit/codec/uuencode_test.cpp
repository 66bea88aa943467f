// Uuencoder and Uudecoder: line format, dot-stuffing, backquotes, the "begin" line
// parser against sscanf, and lines whose count claims more than they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/uuencode.h"

namespace {

// Draws the generator once per byte and keeps the low eight bits, so a fixed seed repeats the same
// data on each run; n of 0 gives an empty string.
std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 255);
    return s;
}

TEST(Uuencoder, BeginLineOnCallersStream) {
    MemorySink sink;
    {
        // The inner scope destroys the encoder before the sink is read, so the text has to live in
        // the caller's stream.
        Uuencoder u(sink, "some/dir/report.txt");
        u.Encode("Cat", 3);
        u.End();
    }
    // The count character is 3 + 32 = '#'. The bits of "Cat" regroup into 16, 54, 5 and 52, and
    // adding 32 to each gives 0V%T.
    EXPECT_EQ(sink.View(), "begin 644 report.txt\n#0V%T\n`\nend\n");
}

TEST(Uuencoder, MemoryBufferAndCount) {
    Uuencoder u("noname.txt", 10);  // grows past the size it was given
    // The constructor has already written the begin line, here 21 characters, so Count is not 0
    // before the first Encode.
    EXPECT_EQ(u.Count(), std::string("begin 644 noname.txt\n").size());
    const std::string data(100, 'x');
    u.Encode(data.data(), data.size());
    u.End();
    const std::string out(u.Memory()->View());
    EXPECT_EQ(out.size(), u.Count());
    EXPECT_EQ(out.rfind("begin 644 noname.txt\nM", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 6), "`\nend\n");
    u.Memory()->Clear();
    // Count follows what the memory buffer holds now and is no running total: clearing the buffer
    // takes it back to 0.
    EXPECT_EQ(u.Count(), 0u);
}

TEST(Uuencoder, CallersStreamHasNoCount) {
    MemorySink sink;
    Uuencoder u(sink, "x");
    // The begin line is already in the sink at this point, so 0 here means that no count is kept,
    // not that nothing was written.
    EXPECT_EQ(u.Count(), 0u);
    EXPECT_EQ(u.Memory(), nullptr);
}

TEST(Uuencoder, NameWithoutDirectoryCutAt255) {
    MemorySink sink;
    // The directory has to go before the length limit applies: cutting "dir/nnn..." to 255 first
    // would leave only 251 characters of the name.
    Uuencoder u(sink, Str("dir/" + std::string(300, 'n')));
    EXPECT_EQ(sink.View(), "begin 644 " + std::string(255, 'n') + "\n");
}

TEST(Uuencoder, ZeroValuesAreBackquotes) {
    MemorySink sink;
    Uuencoder u(sink, "z");
    // Four bytes fill one group and start a second, which is padded with zero bits. That makes the
    // count character '$' (4 + 32) and two groups of four characters, eight backquotes.
    const char zeros[4] = {0, 0, 0, 0};
    u.Encode(zeros, 4);
    EXPECT_EQ(sink.View(), "begin 644 z\n$````````\n");
}

TEST(Uuencoder, FullLinesOf45) {
    MemorySink sink;
    Uuencoder u(sink, "f");
    std::string data(100, 'A');
    u.Encode(data.data(), data.size());
    const std::string out(sink.View());
    // 45 + 45 + 10 bytes: "M" + 60, "M" + 60, "*" + 16 characters
    const std::string body = out.substr(out.find('\n') + 1);
    // A full line is its count character, 60 characters and a newline, 62 in all; ten bytes need
    // four groups, so the last line has 1 + 16 + 1 = 18. Offsets 62 and 124 below are therefore
    // the count characters of the second and third line.
    EXPECT_EQ(body.size(), 62u + 62u + 18u);
    EXPECT_EQ(body[0], 'M');
    EXPECT_EQ(body[62], 'M');
    EXPECT_EQ(body[124], '*');
}

TEST(Uuencoder, FourteenByteLineDotStuffed) {
    // The length matters, not the words: 14 + 32 is 46, the code of '.', so a line of 14 bytes is
    // the one whose count character is a dot.
    const std::string data = "fourteen bytes";
    ASSERT_EQ(data.size(), 14u);
    MemorySink plain;
    {
        Uuencoder u(plain, "f");
        u.Encode(data.data(), data.size());
    }
    MemorySink stuffed;
    {
        Uuencoder u(stuffed, "f");
        u.dotStuffing = 1;
        u.Encode(data.data(), data.size());
    }
    const std::string p(plain.View().substr(plain.View().find('\n') + 1));
    const std::string s(stuffed.View().substr(stuffed.View().find('\n') + 1));
    EXPECT_EQ(p[0], '.');
    // The encoder itself must not produce a second dot here, or the stuffed and the plain line
    // could not be told apart by their start.
    EXPECT_NE(p[1], '.');
    EXPECT_EQ(s, "." + p);

    Uudecoder d("begin 644 f", 100);
    d.dotStuffed = 1;
    // The stuffed line is two dots, 20 characters and a newline, so the decoder is given 22 of its
    // 23 characters.
    d.DecodeLine(s.data(), static_cast<long>(s.size() - 1));  // without its '\n'
    EXPECT_EQ(std::string(d.Data(), d.Count()), data);
    Uudecoder plainDecoder("begin 644 f", 100);
    plainDecoder.DecodeLine(p.data(), static_cast<long>(p.size() - 1));
    EXPECT_EQ(std::string(plainDecoder.Data(), plainDecoder.Count()), data);
}

TEST(Uudecoder, BackquoteDecodesAsZero) {
    Uudecoder d("begin 644 z", 10);
    // The backquote has code 96, and 96 - 32 = 64 has zeros in its low six bits, so it decodes
    // like a blank, where 32 - 32 is 0 directly.
    const std::string line = "$````````";
    d.DecodeLine(line.data(), static_cast<long>(line.size()));
    EXPECT_EQ(std::string(d.Data(), d.Count()), std::string(4, '\0'));
    // a blank is the older way of writing 0
    Uudecoder b("begin 644 z", 10);
    const std::string blanks = "#    ";
    b.DecodeLine(blanks.data(), static_cast<long>(blanks.size()));
    EXPECT_EQ(std::string(b.Data(), b.Count()), std::string(3, '\0'));
}

TEST(Uuencode, RoundTripRandom) {
    std::mt19937 rng(31337);
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 0 to 1999, so empty input and short last lines both can occur.
        const std::string data = randomBytes(rng, rng() % 2000);
        const bool stuffing = round % 2 == 0;
        MemorySink sink;
        Uuencoder u(sink, "data.bin");
        u.dotStuffing = stuffing;
        // the callers' way: multiples of 45, then the rest
        std::size_t at = 0;
        while (at < data.size()) {
            // Each call takes 45 to 180 bytes. Encode writes a short last line at once instead of
            // holding it back, so a piece that is no multiple of 45 in mid-data would put a short
            // line there.
            const std::size_t n = std::min<std::size_t>(data.size() - at, 45 * (1 + rng() % 4));
            u.Encode(data.data() + at, n);
            at += n;
        }
        u.End();
        const std::string text(sink.View());
        std::size_t start = 0, end = text.find('\n');
        // The decoder gets the begin line without its newline; the loop below then starts on the
        // line after it.
        Uudecoder d(text.substr(0, end), data.size());
        d.dotStuffed = stuffing;
        EXPECT_EQ(d.Mode(), 644);
        EXPECT_EQ(d.FileName(), "data.bin");
        start = end + 1;
        for (; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            // The line with the lone backquote before "end" still goes through DecodeLine and must
            // add nothing, or the count checked after Close would be off.
            if (line == "end") break;
            ASSERT_LE(line.size(), 62u);
            if (!line.empty() && line[0] == '.') {  // only the 14-byte line: "." + 20 characters
                ASSERT_EQ(line.size(), stuffing ? 22u : 21u);
                if (stuffing) {
                    ASSERT_EQ(line[1], '.');
                }
            }
            d.DecodeLine(line.data(), static_cast<long>(line.size()));
        }
        d.Close();
        // Close appends one NUL that Count includes, hence the + 1; the comparison below stops at
        // data.size() to leave it out.
        ASSERT_EQ(d.Count(), data.size() + 1) << "round " << round;
        ASSERT_EQ(std::string(d.Data(), data.size()), data) << "round " << round;
        ASSERT_EQ(d.Data()[data.size()], '\0');
    }
}

// Lines in heap blocks of exactly their size, so AddressSanitizer sees any read past them.
void decodeExact(Uudecoder& d, const std::string& line) {
    // An empty line still gets a block of one byte, while the length passed on stays 0.
    std::unique_ptr<char[]> block(new char[line.size() ? line.size() : 1]);
    std::memcpy(block.get(), line.data(), line.size());
    d.DecodeLine(block.get(), static_cast<long>(line.size()));
}

TEST(Uudecoder, CountClaimsMoreThanTheLineHolds) {
    Uudecoder d("begin 644 x", 10);
    decodeExact(d, "M0V%T");  // count 45, one group: "Cat" and then the line ends
    EXPECT_EQ(std::string(d.Data(), d.Count()), "Cat");
    Uudecoder odd("begin 644 x", 10);
    decodeExact(odd, "M0V%");  // c0 c1 c2 give two bytes, c3 is missing
    EXPECT_EQ(std::string(odd.Data(), odd.Count()), "Ca");
    Uudecoder two("begin 644 x", 10);
    // Two characters carry 12 bits, enough for one byte: 16 * 4 + 54 / 16 = 67, which is 'C'.
    decodeExact(two, "M0V");
    EXPECT_EQ(std::string(two.Data(), two.Count()), "C");
    Uudecoder one("begin 644 x", 10);
    decodeExact(one, "M0");  // one character cannot make a byte
    EXPECT_EQ(one.Count(), 0u);
}

TEST(Uudecoder, NothingForEmptyLines) {
    Uudecoder d("begin 644 x", 10);
    // A null pointer with a positive length, then lengths of 0 and below with a good pointer: each
    // must return without reading.
    d.DecodeLine(nullptr, 5);
    decodeExact(d, "");
    d.DecodeLine("M0V%T", 0);
    d.DecodeLine("M0V%T", -3);
    decodeExact(d, "M");  // a count and nothing after it
    // However the leading dot is taken, these two lines leave at most one data character, and that
    // makes no byte.
    d.dotStuffed = 1;
    decodeExact(d, ".");
    decodeExact(d, ".M");
    EXPECT_EQ(d.Count(), 0u);
}

TEST(Uudecoder, CountBelowTheCharacters) {
    Uudecoder d("begin 644 x", 10);
    decodeExact(d, "!0V%T");  // count 1: one byte of the group
    EXPECT_EQ(std::string(d.Data(), d.Count()), "C");
}

TEST(Uudecoder, GarbageCharactersDecodeAsTheirLowSixBits) {
    Uudecoder d("begin 644 x", 10);
    // The explicit length is needed because the third byte is a NUL, which would end a plain
    // literal early. Only the number of bytes is checked, not their values.
    decodeExact(d, std::string("#\xC0\x00\xFFz", 5));
    EXPECT_EQ(d.Count(), 3u);
}

TEST(Uudecoder, CloseWritesOneNul) {
    Uudecoder d("begin 644 x", 0);
    d.Close();
    EXPECT_EQ(d.Count(), 1u);
    EXPECT_EQ(d.Data()[0], '\0');
}

// ---- the "begin" line against sscanf ----

struct Parsed {
    // The defaults stand for a line that did not parse: both routes must then leave mode 0 and an
    // empty name.
    int mode = 0;
    std::string name;
};

Parsed viaScanf(const std::string& line) {
    Parsed p;
    char name[256] = "";
    int mode = 0;
    // The limit of 255 leaves room for the NUL in name[256]. A blank in the format matches no
    // white space as well as a run of it, so "begin644x" gives 644 and "x". Empty input returns
    // EOF, which is negative and passes neither test below.
    const int n = std::sscanf(line.c_str(), "begin %d %255[^\r\n]", &mode, name);
    if (n >= 1) p.mode = mode;
    if (n >= 2) p.name = name;
    return p;
}

Parsed viaDecoder(const std::string& line) {
    Uudecoder d(line, 16);
    return {d.Mode(), d.FileName().str()};
}

TEST(Uudecoder, BeginLineTable) {
    // Expected values come from sscanf, not from the table. For example "begin 12ab" gives 12 and
    // "ab", a line break before the name is skipped as white space, and a blank before the break
    // stays in the name. The row with the NUL needs its length of 13 so that the bytes behind the
    // NUL reach the decoder.
    const std::string lines[] = {
        "begin 644 file.txt",
        "begin 644 file name with blanks \r\n",
        "begin   755 \t  x",
        "begin644x",
        "begin 644",
        "begin 644 ",
        "begin 644 \r\nname",
        "begin -7 neg",
        "begin +12 plus",
        "begin abc x",
        "begin",
        "",
        "BEGIN 644 x",
        " begin 644 x",
        "begin 0644 lead",
        "begin 12ab",
        "begin 644 " + std::string(1000, 'n'),
        "begin 644 " + std::string(255, 'a') + "\r\n",
        "begin - 5",
        std::string("begin 644 a\0b", 13),
        "begin 644 \xE9t\xE9.bin",
    };
    for (const auto& line : lines) {
        const Parsed want = viaScanf(line);
        const Parsed got = viaDecoder(line);
        EXPECT_EQ(got.mode, want.mode) << line;
        EXPECT_EQ(got.name, want.name) << line;
    }
    // Checks the cut outright, since the loop only shows that both parsers agree.
    EXPECT_EQ(viaDecoder("begin 644 " + std::string(1000, 'n')).name.size(), 255u);
}

TEST(Uudecoder, BeginLineFuzzAgainstScanf) {
    std::mt19937 rng(5150);
    const std::string alphabet = "begin 0123456789+- \t\r\nxyz.";
    for (int round = 0; round < 5000; ++round) {
        // About half the lines get the keyword up front; random characters alone would seldom get
        // past it to the number and the name.
        std::string line = rng() % 2 ? "begin" : "";
        const std::size_t n = rng() % 30;
        int digits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            char c = alphabet[rng() % alphabet.size()];
            // Digits after the eighth become 'x', so the largest number is 99999999, well inside
            // an int.
            if (c >= '0' && c <= '9' && ++digits > 8) c = 'x';  // keep sscanf clear of overflow
            line += c;
        }
        const Parsed want = viaScanf(line);
        const Parsed got = viaDecoder(line);
        ASSERT_EQ(got.mode, want.mode) << line;
        ASSERT_EQ(got.name, want.name) << line;
    }
}

TEST(Uudecoder, HugeModeSaturates) {
    // sscanf has no defined result for a number that overflows, so the limits are written out
    // here. The name behind such a number must still be found.
    EXPECT_EQ(viaDecoder("begin 99999999999999999999999 x").mode, 2147483647);
    EXPECT_EQ(viaDecoder("begin 99999999999999999999999 x").name, "x");
    EXPECT_EQ(viaDecoder("begin -99999999999999999999999 x").mode, -2147483647 - 1);
}

}  // namespace
