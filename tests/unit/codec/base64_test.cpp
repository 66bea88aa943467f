// Base64Encoder and Base64Decoder: RFC 4648 vectors, wrapping, the decoder's skipping
// and truncated ends, block Write against Put per byte, and round trips of random data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"

namespace {

// Passes the whole input in a single Write; encodeByPut is the counterpart that passes it byte by
// byte, and for equal arguments the two must agree. Finish has to come before Take, since a last
// group of one or two bytes is held back until then: without it "f" would not give "Zg==".
std::string encode(const std::string& in, int wrap, char c63 = '/') {
    MemorySink sink;
    Base64Encoder e(sink, wrap, c63);
    e.Write(in.data(), in.size());
    e.Finish();
    return sink.Take();
}

// The cast brings a negative char, such as 0xE9 where char is signed, into the range 0 to 255
// before Put gets it.
std::string encodeByPut(const std::string& in, int wrap, char c63 = '/') {
    MemorySink sink;
    Base64Encoder e(sink, wrap, c63);
    for (char c : in) e.Put(static_cast<unsigned char>(c));
    e.Finish();
    return sink.Take();
}

// Characters that do not fill a group of four stay in the decoder until Finish, so Take must
// follow it.
std::string decode(const std::string& in, char c63 = '/') {
    MemorySink sink;
    Base64Decoder d(sink, c63);
    d.Write(in.data(), in.size());
    d.Finish();
    return sink.Take();
}

std::string decodeByPut(const std::string& in, char c63 = '/') {
    MemorySink sink;
    Base64Decoder d(sink, c63);
    for (char c : in) d.Put(c);
    d.Finish();
    return sink.Take();
}

std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    // The distribution is over int because the standard does not define it for char types; each
    // result is narrowed afterwards. The generator comes in by reference, so successive calls
    // continue one sequence.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// Writes in at random split points.
template <typename Codec>
void writeSplit(Codec& codec, const std::string& in, std::mt19937& rng) {
    std::size_t at = 0;
    while (at < in.size()) {
        const std::size_t left = in.size() - at;
        // Once in about 16 steps the whole rest goes out in one piece, otherwise 0 to 300 bytes. A
        // length of 0 is meant to occur: it checks that an empty Write changes nothing, and the
        // loop simply draws again.
        const std::size_t n = (rng() % 16 == 0) ? left : rng() % (std::min<std::size_t>(left, 300) + 1);
        codec.Write(in.data() + at, n);
        at += n;
    }
}

// Keeps the bytes as well as the call counts, so a test can show that few calls still delivered
// the complete output.
class CountingSink : public ByteSink {
public:
    void Write(const char* bytes, std::size_t length) override {
        ++writes;
        data.append(bytes, length);
    }
    void Flush() override { ++flushes; }
    std::string data;
    int writes = 0;
    int flushes = 0;
};

// ---- encoder ----

struct Vector {
    const char* plain;
    const char* encoded;
};

TEST(Base64Encoder, Rfc4648Vectors) {
    // Empty input gives no output at all, not a lone line break; the other vectors end in exactly
    // one "\r\n". All are shorter than 72 characters, so wrapping at 72 and not wrapping must give
    // the same text.
    const Vector vectors[] = {{"", ""},
                              {"f", "Zg==\r\n"},
                              {"fo", "Zm8=\r\n"},
                              {"foo", "Zm9v\r\n"},
                              {"foob", "Zm9vYg==\r\n"},
                              {"fooba", "Zm9vYmE=\r\n"},
                              {"foobar", "Zm9vYmFy\r\n"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(encode(v.plain, 72), v.encoded) << v.plain;
        EXPECT_EQ(encode(v.plain, 0), v.encoded) << v.plain;
        EXPECT_EQ(encodeByPut(v.plain, 72), v.encoded) << v.plain;
    }
}

TEST(Base64Encoder, AllByteValuesInLinesOf72) {
    // Python: base64.b64encode(bytes(range(256))) cut into 72-character lines.
    std::string in;
    for (int i = 0; i < 256; ++i) in += static_cast<char>(i);
    // A line of 72 characters holds 18 groups, or 54 bytes. Four full lines take 216 of the 256
    // bytes; the other 40 make 13 groups and one single byte, hence a last line of 56 characters
    // ending in "==".
    const std::string expected =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1\r\n"
        "Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWpr\r\n"
        "bG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch\r\n"
        "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX\r\n"
        "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==\r\n";
    EXPECT_EQ(encode(in, 72), expected);
    EXPECT_EQ(encodeByPut(in, 72), expected);
    EXPECT_EQ(decode(expected), in);
}

TEST(Base64Encoder, NoWrapIsOneLine) {
    const std::string in = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(encode(in, 0), "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==\r\n");
    // A negative line length means no wrapping, just like 0.
    EXPECT_EQ(encode(in, -5), encode(in, 0));
}

TEST(Base64Encoder, FullLineEndsOnce) {
    // 54 bytes are exactly one line of 72: its "\r\n" is written by the group, Finish adds none.
    const std::string out = encode(std::string(54, 'x'), 72);
    EXPECT_EQ(out.size(), 74u);
    EXPECT_EQ(out.substr(72), "\r\n");
    const std::string two = encode(std::string(55, 'x'), 72);
    // The 55th byte opens a second line: one padded group of 4 characters plus "\r\n" adds 6.
    EXPECT_EQ(two.size(), 74u + 6u);
    EXPECT_EQ(two.substr(74), "eA==\r\n");
}

TEST(Base64Encoder, LineLengthNotMultipleOfFour) {
    // A line ends when its length reaches the line length, so 70 gives lines of 72 and 1 gives one
    // group per line.
    const std::string out = encode(std::string(60, 'x'), 70);
    // 60 bytes encode to 80 characters. After 17 groups the line has 68, still under 70, so one
    // more group is added before the break at 72.
    EXPECT_EQ(out.find("\r\n"), 72u);
    EXPECT_EQ(encode("foobar", 1), "Zm9v\r\nYmFy\r\n");
}

TEST(Base64Encoder, Char63) {
    // Three 0xFF bytes are four values of 63, the one value whose character c63 selects. The bytes
    // FB EF BE further down are four values of 62.
    EXPECT_EQ(encode("\xFF\xFF\xFF", 72), "////\r\n");
    EXPECT_EQ(encode("\xFF\xFF\xFF", 72, '_'), "____\r\n");
    EXPECT_EQ(encode("\xFB\xEF\xBE", 72, '_'), "++++\r\n");  // 62 stays '+'
    EXPECT_EQ(decode("____", '_'), "\xFF\xFF\xFF");
    EXPECT_EQ(decode("////", '_'), "");  // '/' is not in that alphabet
}

TEST(Base64Encoder, WriteEqualsPutOverRandomSplits) {
    std::mt19937 rng(4242);
    const int wraps[] = {0, 1, 4, 5, 70, 72, 76, 1000};
    for (int round = 0; round < 300; ++round) {
        // the last rounds cross the 64 KiB output blocks
        const std::size_t n = round < 200 ? rng() % 2000 : rng() % 300000;
        const std::string in = randomBytes(rng, n);
        // The 8 line lengths and the alphabet's cycle of 3 have no common factor, so within 24
        // rounds every length meets both alphabets.
        const int wrap = wraps[round % 8];
        const char c63 = round % 3 == 0 ? '_' : '/';
        const std::string byPut = encodeByPut(in, wrap, c63);
        MemorySink sink;
        Base64Encoder e(sink, wrap, c63);
        // mix Write and Put
        std::size_t at = 0;
        while (at < in.size()) {
            // Single Puts between the Writes leave zero, one or two bytes pending, so Write has to
            // complete a group begun by Put before it can work on whole groups of its own.
            if (rng() % 4 == 0) {
                e.Put(static_cast<unsigned char>(in[at++]));
                continue;
            }
            const std::size_t len = std::min<std::size_t>(in.size() - at, rng() % 5000);
            e.Write(in.data() + at, len);
            at += len;
        }
        e.Finish();
        ASSERT_EQ(sink.View(), byPut) << "round " << round << " wrap " << wrap;
    }
}

TEST(Base64Encoder, LinesAreExact) {
    std::mt19937 rng(99);
    // 100000 bytes fill 1851 lines of 54 and leave 46, so the last line has 64 characters. That is
    // why the length of 72 is only demanded where more text follows the break.
    const std::string in = randomBytes(rng, 100000);
    const std::string out = encode(in, 72);
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::size_t len = end - start;
        if (end + 2 < out.size()) {
            ASSERT_EQ(len, 72u);
        }
        // An empty line would mean that a line end was written twice, for example by the last
        // group and again by Finish.
        ASSERT_GT(len, 0u);
        start = end + 2;
    }
}

TEST(Base64Encoder, FewSinkCalls) {
    // Put per byte must not reach the sink per byte: output goes in blocks.
    std::string in;
    for (int i = 0; i < 300000; ++i) in += static_cast<char>(i * 7);
    CountingSink sink;
    Base64Encoder e(sink, 72);
    for (char c : in) e.Put(static_cast<unsigned char>(c));
    e.Finish();
    // The division allows one call per full block; the 2 leaves room for the partly filled last
    // block and one further call. 300000 bytes become 411112 characters here, line breaks
    // included.
    EXPECT_LE(sink.writes, static_cast<int>(sink.data.size() / kCodecBlockSize + 2));
    EXPECT_EQ(sink.flushes, 1);
    EXPECT_EQ(sink.data, encode(in, 72));
}

TEST(Base64Encoder, FinishTwiceAndReuse) {
    MemorySink sink;
    Base64Encoder e(sink, 72);
    e.Write("f", 1);
    e.Finish();
    // The second Finish must add neither padding nor a line break. Afterwards the encoder starts
    // afresh, so "foo" begins a new group on a new line.
    e.Finish();
    EXPECT_EQ(sink.View(), "Zg==\r\n");
    e.Write("foo", 3);
    e.Finish();
    EXPECT_EQ(sink.View(), "Zg==\r\nZm9v\r\n");
}

TEST(Base64Encoder, FlushHandsOverWithoutEnding) {
    MemorySink sink;
    Base64Encoder e(sink, 72);
    for (char c : std::string("foob")) e.Put(static_cast<unsigned char>(c));
    EXPECT_EQ(sink.Size(), 0u);  // Put alone keeps the output in the block
    // The first three bytes form a complete group and can go out. The 'b' stays pending, because
    // writing it now would need padding in the middle of the text; Finish pads it to "Yg==".
    e.Flush();
    EXPECT_EQ(sink.View(), "Zm9v");
    e.Finish();
    EXPECT_EQ(sink.View(), "Zm9vYg==\r\n");
}

// ---- decoder ----

TEST(Base64Decoder, Rfc4648Vectors) {
    EXPECT_EQ(decode(""), "");
    EXPECT_EQ(decode("Zg=="), "f");
    EXPECT_EQ(decode("Zm8="), "fo");
    EXPECT_EQ(decode("Zm9v"), "foo");
    EXPECT_EQ(decode("Zm9vYg=="), "foob");
    EXPECT_EQ(decode("Zm9vYmE="), "fooba");
    EXPECT_EQ(decode("Zm9vYmFy"), "foobar");
}

TEST(Base64Decoder, SkipsGarbage) {
    EXPECT_EQ(decode("Zm9v\r\nYmFy\r\n"), "foobar");
    EXPECT_EQ(decode(" Z m 9 v\tY*m$F%y!! "), "foobar");
    // The length 8 is given because the literal contains NUL bytes; built from the bare pointer,
    // the string would end after "Zm".
    EXPECT_EQ(decode(std::string("\x80\xFF" "Zm\0" "9v\0", 8)), "foo");
    EXPECT_EQ(decode("-_.~:;Zm9v"), "foo");
    // '=' is skipped like any other character outside the alphabet: decoding goes on behind it.
    EXPECT_EQ(decode("Zg==Zm9v"), decode("ZgZm9v"));
}

TEST(Base64Decoder, TruncatedEnd) {
    EXPECT_EQ(decode("Zg"), "f");    // two values: one byte
    EXPECT_EQ(decode("Zm8"), "fo");  // three values: two bytes
    EXPECT_EQ(decode("Z"), "d");     // one value: one byte, (25 << 2)
    // After the full group "Zm9v" the single 'Y' has value 24, and 24 << 2 is 96, the character
    // '`'.
    EXPECT_EQ(decode("Zm9vY"), "foo`");
    EXPECT_EQ(decodeByPut("Zg"), "f");
}

TEST(Base64Decoder, WriteEqualsPutOverRandomSplits) {
    std::mt19937 rng(777);
    const std::string noise = " \r\n\t=*-_.\x80\xFF";
    for (int round = 0; round < 300; ++round) {
        // Line lengths run through 0, 19, 38, 57 and 76, so the line breaks the decoder skips fall
        // at different places in the text.
        std::string in = encode(randomBytes(rng, rng() % 3000), (round % 5) * 19);
        // sprinkle characters outside the alphabet
        for (int k = 0, m = static_cast<int>(rng() % 40); k < m && !in.empty(); ++k)
            in.insert(rng() % in.size(), 1, noise[rng() % noise.size()]);
        if (round % 10 == 0) in += "Zm9";  // a truncated tail
        const std::string byPut = decodeByPut(in);
        MemorySink sink;
        Base64Decoder d(sink);
        writeSplit(d, in, rng);
        d.Finish();
        ASSERT_EQ(sink.View(), byPut) << "round " << round;
    }
}

TEST(Base64Decoder, FewSinkCalls) {
    const std::string enc = encode(std::string(400000, 'q'), 72);
    CountingSink sink;
    Base64Decoder d(sink);
    for (char c : enc) d.Put(c);
    d.Finish();
    EXPECT_EQ(sink.data, std::string(400000, 'q'));
    // The limit counts decoded bytes. The line breaks in the input yield no output and must not
    // cause extra calls to the sink.
    EXPECT_LE(sink.writes, static_cast<int>(400000 / kCodecBlockSize + 2));
}

TEST(Base64, RoundTripRandomSplits) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = round < 150 ? rng() % 5000 : rng() % 400000;
        const std::string in = randomBytes(rng, n);
        // About a third of the rounds do not wrap; the others use multiples of 4 from 4 to 100.
        const int wrap = static_cast<int>(rng() % 3 == 0 ? 0 : 4 * (1 + rng() % 25));
        MemorySink enc;
        Base64Encoder e(enc, wrap);
        writeSplit(e, in, rng);
        e.Finish();
        MemorySink dec;
        Base64Decoder d(dec);
        // The encoded text is cut at new random points, unrelated to those used for encoding, so
        // groups and line breaks get split between Writes.
        writeSplit(d, std::string(enc.View()), rng);
        d.Finish();
        ASSERT_EQ(dec.View(), in) << "round " << round;
    }
}

}  // namespace
