// Malformed and hostile messages: every one gives a result and keeps what was received; none
// crashes, grows memory without bound or takes quadratic time.
#include <gtest/gtest.h>

#include <string>

#include "codec/base64.h"
#include "receive/mime_limits.h"
#include "unit/receive/parse_helpers.h"

namespace {

using parsetest::parse;
using parsetest::parseOnce;
using parsetest::Result;
using parsetest::Settings;

Settings mode(int extract, int exact) {
    Settings s;
    s.extract = extract;
    s.exact = exact;
    return s;
}

TEST(MimeMalformed, UnterminatedMultipartKeepsTheOpenPart) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; name=a.txt\n\nfirst\n"
        "--b\nContent-Type: application/octet-stream; name=b.bin\nContent-Transfer-Encoding: base64\n\nSGVsbG8=\n";
    for (int exact = 0; exact < 2; ++exact) {
        for (int dotLine = 0; dotLine < 2; ++dotLine) {
            if (exact && dotLine) continue;
            const Result r = parse(message + (dotLine ? ".\n" : ""), mode(1, exact));
            EXPECT_EQ(r.status, exact || dotLine ? 1 : 0) << exact << dotLine;
            ASSERT_EQ(r.parts.size(), 2u);
            EXPECT_EQ(r.parts[0].data, "first");
            EXPECT_EQ(r.parts[1].data, "Hello");
            EXPECT_EQ(r.parts[1].name, "b.bin");
        }
    }
    // Without extraction the decoded bytes of the open part stay in the body.
    EXPECT_EQ(parse(message).body, "first\nHello");
}

// A multipart body whose closing boundary never came is cut short: the parser says so, so that
// the message is not deleted on the belief that all of it arrived.
TEST(MimeMalformed, AMultipartWithoutItsClosingBoundaryIsIncomplete) {
    const std::string head = "Subject: s\nContent-Type: multipart/mixed;\n boundary=\"b\"\n\n";
    const std::string nested = "--b\nContent-Type: multipart/alternative; boundary=in\n\n--in\n\nalt\n";
    const struct Case {
        const char* what;
        std::string message;
        Settings settings;
        bool incomplete;
    } cases[] = {
        {"closed", head + "--b\n\ntext\n--b--\n", mode(0, 1), false},
        {"not closed", head + "--b\n\ntext\n--b\n\nmore\n", mode(0, 1), true},
        {"not closed, extracting", head + "--b\n\ntext\n", mode(1, 1), true},
        {"not closed, dot-terminated", head + "--b\n\ntext\n.\n", mode(0, 0), true},
        {"closed, dot-terminated", head + "--b\n\ntext\n--b--\n.\n", mode(1, 0), false},
        {"no boundary line at all", head + "text only\n", mode(0, 1), true},
        {"inner one closed by the outer closing line", head + nested + "--b--\n", mode(1, 1), false},
        {"outer one left open after the inner closed", head + nested + "--in--\n", mode(1, 1), true},
        {"not multipart", "Subject: s\n\n--b\n", mode(0, 1), false},
        {"headers only", head, Settings{.retrieveMode = 1}, false},
        {"headers only, extracting", head + "--b\n", Settings{.extract = 1, .retrieveMode = 1}, false},
        {"raw: no structure is read", head + "--b\n\ntext\n", Settings{.raw = 1}, false},
    };
    for (const Case& c : cases) {
        const Result r = parse(c.message, c.settings);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.incomplete, c.incomplete) << c.what;
    }
    // The mark belongs to one message: the next parse starts without it.
    MemoryMailbox box(head + "--b\n\ncut\n");
    box.ParseAll();
    EXPECT_TRUE(box.Incomplete());
    box.SetInput("Subject: next\n\nwhole\n");
    box.ParseAll();
    EXPECT_FALSE(box.Incomplete());
}

TEST(MimeMalformed, InputThatFailsMidwayKeepsWhatCame) {
    // The connection drops in the middle of a line: that line still counts, the result is 0.
    const Result r = parseOnce("Subject: cut\n\nline one\nline t", mode(0, 0), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.subject, "cut");
    EXPECT_EQ(r.body, "line one\nline t\n");
    // A uuencoded block cut off is decoded as far as it came.
    const Result uu = parseOnce("Subject: s\n\nbegin 644 a\n+:&5L;&\\@=V]R;&0`\n", mode(1, 0), 0);
    EXPECT_EQ(uu.status, 0);
    ASSERT_EQ(uu.parts.size(), 1u);
    EXPECT_EQ(uu.parts[0].data, "hello world");
}

TEST(MimeMalformed, HostileShapesGiveAResult) {
    const std::string tenKb(10 * 1024, 'k');
    const std::string megabyte(1 << 20, 'h');
    std::string folded = "Subject: start";
    for (int i = 0; i < 100000; ++i) folded += "\n folded" + std::to_string(i);
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "\n\n";
    std::string manyParts = "Content-Type: multipart/mixed; boundary=p\n\n";
    for (int i = 0; i < 12000; ++i) manyParts += "--p\n\nx\n";
    static const char kNuls[] =
        "Subject: a\0b\nContent-Type: multipart/mixed; boundary=\"z\0\"\n\n--z\0\n\n\0\0\0\n--z\0--\n";
    const std::string nuls(kNuls, sizeof kNuls - 1);

    const struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"10 KB boundary", "Content-Type: multipart/mixed; boundary=\"" + tenKb + "\"\n\n--" + tenKb + "\n\nin\n--" + tenKb + "--\n"},
        {"garbage base64", "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\n" +
                               std::string(5000, '!') + "\n\x01\x02\xff\n--b--\n"},
        {"1 MB header line", "X-Big: " + megabyte + "\nSubject: after\n\nbody\n"},
        {"1 MB To", "To: " + megabyte + "\n\n"},
        {"100000 continuation lines", folded + "\n\nbody\n"},
        {"5000 nested multiparts", "Content-Type: multipart/mixed; boundary=b0\n\n" + deep},
        {"12000 parts", manyParts + "--p--\n"},
        {"NUL bytes", nuls},
        {"only NUL bytes", std::string(3000, '\0')},
        {"headers only, no line end", "Subject: s"},
        {"boundary with no parts", "Content-Type: multipart/mixed; boundary=b\n\n--b--\n--b--\n--b\n"},
        {"empty boundary", "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n----\nbody\n"},
        {"base64 without data", "Content-Transfer-Encoding: base64\n\n"},
        {"begin without end", "Subject: s\n\nbegin 644 x\nM" + std::string(200, '!') + "\n"},
        {"line of 10 MB", "Subject: s\n\n" + std::string(10 << 20, 'L')},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        for (int extract = 0; extract < 2; ++extract) {
            for (int exact = 0; exact < 2; ++exact) {
                const Result r = parseOnce(c.message, mode(extract, exact), 0);
                EXPECT_TRUE(r.status == 0 || r.status == 1) << c.what;
                EXPECT_LE(r.parts.size(), mime::kMaxParts) << c.what;
                std::size_t kept = r.body.size();
                for (const auto& p : r.parts) kept += p.data.size();
                EXPECT_LE(kept, c.message.size() + 16) << c.what;  // decoding never grows the data
            }
        }
    }
}

TEST(MimeMalformed, LimitsApplyWhereTheyShow) {
    // A 10 KB boundary is cut at 255 characters; its lines still separate the parts (the closing
    // one, longer than the key, then reads as a separator).
    const std::string tenKb(10 * 1024, 'k');
    const Result boundary = parse("Content-Type: multipart/mixed; boundary=\"" + tenKb + "\"\n\n--" + tenKb +
                                      "\n\nin\n--" + tenKb + "--\n",
                                  mode(1, 1));
    ASSERT_EQ(boundary.parts.size(), 2u);
    EXPECT_EQ(boundary.parts[0].data, "in");
    EXPECT_EQ(boundary.parts[1].data, "");

    // Parts past the limit stay in the body text.
    std::string many = "Content-Type: multipart/mixed; boundary=p\n\n";
    for (std::size_t i = 0; i < mime::kMaxParts + 5; ++i) many += "--p\n\nx\n";
    const Result parts = parseOnce(many + "--p--\n", mode(1, 1), 0);
    EXPECT_EQ(parts.parts.size(), mime::kMaxParts);
    EXPECT_EQ(parts.body, "x\nx\nx\nx\nx\n");

    // A line longer than the piece size comes through whole, without a line end added inside.
    const std::string longLine(mime::kLinePieceBytes * 2 + 10, 'L');
    const Result line = parseOnce("Subject: s\n\n" + longLine + "\nend\n", mode(0, 1), 0);
    EXPECT_EQ(line.body, longLine + "\nend\n");

    // So does a base64 attachment of several megabytes written without line breaks.
    std::string payload;
    for (int i = 0; i < 3 << 20; ++i) payload += static_cast<char>(i * 7);
    std::string encoded;
    {
        MemorySink sink;
        Base64Encoder encoder(sink, 0);
        encoder.Write(payload.data(), payload.size());
        encoder.Finish();
        encoded = std::string(sink.View());
    }
    const Result big = parseOnce("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\n" +
                                     encoded + "--b--\n",
                                 mode(1, 1), 0);
    ASSERT_EQ(big.parts.size(), 1u);
    EXPECT_TRUE(big.parts[0].data == payload);
}

}  // namespace
