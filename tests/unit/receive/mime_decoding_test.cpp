// The parser's content decoding: quoted-printable lines, base64 parts and bodies, uuencoded
// blocks, dot-stuffed data whatever their encoding, and line ends.
#include <gtest/gtest.h>

#include <string>

#include "receive/mime_text.h"
#include "unit/receive/parse_helpers.h"

namespace {

using parsetest::crlf;
using parsetest::parse;
using parsetest::Part;
using parsetest::Result;
using parsetest::Settings;

// Sets the two options that vary between these tests and leaves the others at their defaults.
Settings with(int extract, int exact) {
    Settings s;
    s.extract = extract;
    s.exact = exact;
    return s;
}

TEST(MimeDecoding, QuotedPrintableLine) {
    // Hex digits may be lower case. A '=' at the end of the line is dropped together with the line
    // end, CR LF included. "=00" and "=zz" vanish, while a raw NUL byte stays. In "=4=41" the
    // single digit gives the byte 4, and the next '=' starts a new escape that gives 'A'.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text\n", "plain text\n"},
        {"a=3Db\n", "a=b\n"},
        {"=41=42c\n", "ABc\n"},
        {"caf=c3=a9\n", "caf\xC3\xA9\n"},
        {"soft=\n", "soft"},
        {"soft=\r\n", "soft"},
        {"null=00gone\n", "nullgone\n"},
        {"bad=zz\n", "bad\n"},
        {"=4=41\n", "\x04" "A\n"},
        {"ends with =", "ends with "},
        {"=", ""},
        {std::string("nul\0byte\n", 9), std::string("nul\0byte\n", 9)},
    };
    for (const auto& [in, out] : cases) {
        std::string line = in;
        // The decoder works in place and returns the new length. The resize cuts off what is left
        // of the old text behind it.
        line.resize(mime::decodeQuotedPrintableLine(line.data(), line.size()));
        EXPECT_EQ(line, out) << in;
    }
}

TEST(MimeDecoding, QuotedPrintableBodiesAndParts) {
    // The soft line break joins two lines that were read separately, and the body keeps its last
    // line end. The extracted part below loses its own to the boundary: "q=3D1\n" becomes "q=1".
    const Result body = parse("Content-Transfer-Encoding: quoted-printable\n\nJoined =\nline, caf=C3=A9\n");
    EXPECT_EQ(body.body, "Joined line, caf\xC3\xA9\n");

    const std::string message =
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Transfer-Encoding: quoted-printable\n\nq=3D1\n"
        "--b\n\nnot=3Dqp\n--b--\n";
    const Result parts = parse(message, with(1, 1));
    ASSERT_EQ(parts.parts.size(), 2u);
    EXPECT_EQ(parts.parts[0].data, "q=1");
    EXPECT_EQ(parts.parts[1].data, "not=3Dqp");  // the encoding ends with its part
}

TEST(MimeDecoding, Base64BodyOfASinglePartMessage) {
    // The three lines decode to "Hello,", " world" and "!", so the text is whole only if the
    // output of each line is appended to the last.
    const std::string message =
        "Content-Type: application/pdf; name=\"doc.pdf\"\nContent-Transfer-Encoding: base64\n\nSGVsbG8s\nIHdvcmxk\nIQ==\n";
    // Without an exact size the data end at the dot line added here. With one they end at the byte
    // count, and both ways must store the same bytes.
    for (int exact = 0; exact < 2; ++exact) {
        const std::string input = exact ? message : message + ".\n";
        const Result plain = parse(input, with(0, exact));
        EXPECT_EQ(plain.body, "Hello, world!") << exact;
        EXPECT_EQ(plain.status, 1);

        const Result extracted = parse(input, with(1, exact));
        ASSERT_EQ(extracted.parts.size(), 1u) << exact;
        // The part's type is the raw header value with its parameters and line end. With
        // extraction on, the data go to the part and the body stays empty.
        EXPECT_EQ(extracted.parts[0], (Part{"Hello, world!", "doc.pdf", "application/pdf; name=\"doc.pdf\"\n"}));
        EXPECT_EQ(extracted.body, "");
    }
}

// "SGVs" decodes to "Hel" and "bG8=" to "lo", so the result tells whether decoding went on after
// the short line. The lone 'x' is a letter of the base64 alphabet: if it were not skipped, it
// would shift the groups after it.
TEST(MimeDecoding, ShortLinesInBase64) {
    // Inside a multipart, empty and one-character lines are skipped ...
    const std::string multipart =
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\n"
        "SGVs\n\nx\nbG8=\n--b--\n";
    EXPECT_EQ(parse(multipart).body, "Hello");
    // ... in a single-part body, they end the block: what follows is not decoded.
    const std::string single = "Content-Transfer-Encoding: base64\n\nSGVs\n\nbG8=\n";
    EXPECT_EQ(parse(single).body, "Hel");
    const Result extracted = parse(single, with(1, 1));
    ASSERT_EQ(extracted.parts.size(), 1u);
    EXPECT_EQ(extracted.parts[0].data, "Hel");
}

TEST(MimeDecoding, Base64SkipsWhatIsNotInItsAlphabet) {
    // Without the foreign characters, the CR among them, the first line reads "SGVsbG8=". The line
    // of tildes adds nothing.
    const Result r = parse("Content-Transfer-Encoding: base64\n\nSG!!Vs*bG\r8=\n~~~~\n");
    EXPECT_EQ(r.body, "Hello");
}

TEST(MimeDecoding, UuencodedBlocks) {
    // The first character of a data line gives its length: '+' is 43, and 43 - 32 = 11 bytes,
    // "hello world". The sixteen characters after it hold 12 bytes, so the last one is padding and
    // must be dropped.
    const std::string block = "begin 644 hello.txt\n+:&5L;&\\@=V]R;&0`\n`\nend\n";
    const std::string message = "Subject: uu\n\ntext before\n" + block + "text after\n";

    const Result inText = parse(message);
    // The decoded bytes take the place of the block, its begin and end lines included. They have
    // no line end of their own, so the text after the block follows directly.
    EXPECT_EQ(inText.body, "text before\nhello worldtext after\n");

    const Result extracted = parse(message, with(1, 1));
    ASSERT_EQ(extracted.parts.size(), 1u);
    // Outside a multipart the block becomes a part of its own, named by its begin line, and the
    // text around it stays in the body.
    EXPECT_EQ(extracted.parts[0], (Part{"hello world", "hello.txt", "application/octet-stream"}));
    EXPECT_EQ(extracted.body, "text before\ntext after\n");

    // Inside a MIME part the decoded block joins that part, which keeps its own name.
    const std::string inPart = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                               "Content-Type: application/octet-stream; name=\"x.bin\"\n"
                               "Content-Transfer-Encoding: x-uuencode\n\n" + block + "--b\n\n" + block + "--b--\n";
    const Result joined = parse(inPart, with(1, 1));
    ASSERT_EQ(joined.parts.size(), 2u);
    EXPECT_EQ(joined.parts[0], (Part{"hello world", "x.bin", "application/octet-stream; name=\"x.bin\"\n"}));
    // This part has no headers, so its name comes from the begin line, but its type does not
    // become application/octet-stream.
    EXPECT_EQ(joined.parts[1], (Part{"hello world", "hello.txt", "<null>"}));
}

TEST(MimeDecoding, FiletimeLinesAreDropped) {
    // The line goes together with its line end, so no empty line is left in front of "kept".
    EXPECT_EQ(parse("Subject: s\n\nfiletime 123 456\nkept\n").body, "kept\n");
}

TEST(MimeDecoding, DotStuffingIsRemovedFromEveryLineWhateverItsEncoding) {
    struct Case {
        const char* header;
        std::string content;  // as it travels, dot-stuffed
        std::string stored;
    };
    // The extra dot must go before the content is decoded: "..=41" first becomes ".=41", then
    // ".A". In the uuencoded line the remaining '.' stands for 46 - 32 = 14 bytes, and a second
    // dot left in place would be read as data and shift all that follows. A line of two dots is
    // content and does not end the message.
    const Case cases[] = {
        {"", "..leading dot\n", ".leading dot\n"},
        {"", "..\n", ".\n"},
        {"", "...\n", "..\n"},
        {"", "no dot\n.. two\n", "no dot\n. two\n"},
        {"Content-Transfer-Encoding: quoted-printable\n", "..=41\n", ".A\n"},
        {"Content-Transfer-Encoding: quoted-printable\n", "..\n", ".\n"},
        // A 14-byte uuencoded line starts with '.', its length character.
        {"", "begin 644 a.txt\n..04)#1$5&1TA)2DM,34X`\n`\nend\n", "ABCDEFGHIJKLMN"},
        {"Content-Transfer-Encoding: base64\n", "..SGVsbG8=\n", "Hello"},
    };
    for (const Case& c : cases) {
        const std::string message = std::string("Subject: s\n") + c.header + "\n" + c.content + ".\n";
        const Result r = parse(message, with(0, 0));
        EXPECT_EQ(r.body, c.stored) << c.content;
        EXPECT_EQ(r.status, 1) << c.content;
    }
    // Exact-size data are not dot-stuffed: nothing is taken off.
    EXPECT_EQ(parse("Subject: s\n\n..\n").body, "..\n");
}

TEST(MimeDecoding, TheDotLineEndsTheDataAndNothingAfterItIsRead) {
    MemoryMailbox box("Subject: s\n\nline\n.\r\n+OK next reply\r\n");
    box.sizeExact = 0;
    // The count of 5 ends inside the first header, and still the whole message is read up to its
    // dot line.
    ASSERT_EQ(box.Parse(5, 0), 1);  // the size is only an estimate
    EXPECT_EQ(box.Body(), "line\n");
    // The dot line is consumed with its CR LF and nothing more, so the next reply is still there
    // for whoever reads it.
    EXPECT_EQ(box.Rest(), "+OK next reply\r\n");
}

TEST(MimeDecoding, LineEnds) {
    const std::string message = "Subject: s\r\n\r\nfirst\r\nsecond\nthird\r\n";
    // By default CR LF becomes a single LF, so mixed line ends come out alike. With keepLineEnds
    // each line keeps the end it came with, yet the subject still loses its own.
    EXPECT_EQ(parse(message).body, "first\nsecond\nthird\n");
    Settings keep;
    keep.keepLineEnds = 1;
    const Result kept = parse(message, keep);
    EXPECT_EQ(kept.subject, "s");
    EXPECT_EQ(kept.body, "first\r\nsecond\nthird\r\n");

    // A soft break takes its whole CR LF away even when line ends are kept. The hard one after
    // "break" stays.
    const Result qp = parse(crlf("Content-Transfer-Encoding: quoted-printable\n\nsoft =\nbreak\n"), keep);
    EXPECT_EQ(qp.body, "soft break\r\n");
    // The last line of exact-size data gets its line end.
    EXPECT_EQ(parse("Subject: s\n\nno end").body, "no end\n");
}

}  // namespace
