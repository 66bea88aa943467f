// Single-part bodies and the wire filter: every path (quoted-printable, uuencode, plain, raw)
// byte for byte, CR LF line ends and dot-stuffing whatever the source, the end of the message
// with and without the terminator, and the progress counters.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "send/sender.h"
#include "send_test_support.h"

namespace {

using sendtest::CapturingSender;
using sendtest::normalized;
using sendtest::onlyCrLf;
using sendtest::receivedMessage;
using sendtest::standardHeaders;

// Drives a Sender through whole messages and through its content filter alone, then compares the
// captured wire text with bytes written out by hand. A test sets the public flags first, then
// sends, and only afterwards reads wire, sends, replies and progress. Where the full text matters,
// normalized masks the date, mailer and boundary; elsewhere receivedMessage undoes the
// dot-stuffing and a decoder recovers the body. This helper gives the expected text for the
// unencoded and quoted-printable paths: a CR goes before an LF that lacks one, so "a\nb\r\n"
// becomes "a\r\nb\r\n", while a bare CR stays as it is.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// One row of the byte-for-byte table. A null setUp leaves the Sender at its defaults, which write
// quoted-printable text/plain. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct BodyCase {
    const char* name;
    std::function<void(Sender&)> setUp;
    std::string body;
    std::string expectedAfterDate;  // from the line after "Date:" to the end
};

class SinglePartBody : public ::testing::TestWithParam<BodyCase> {};

// The header block is asserted before the rest is compared: it pins where the body headers start,
// and substr would throw if the wire were shorter than the headers. The line-end check takes the
// raw wire, because normalized writes its own CR LF after the masked values and could hide a bare
// LF there.
TEST_P(SinglePartBody, ExactBytes) {
    const BodyCase& c = GetParam();
    CapturingSender sender;
    if (c.setUp) c.setUp(sender);
    EXPECT_EQ(sender.SendPlain("t@x.org", c.body), 1);
    const std::string wire = normalized(sender.wire);
    const std::string headers = standardHeaders("To: t@x.org\r\n");
    ASSERT_EQ(wire.substr(0, headers.size()), headers) << wire;
    EXPECT_EQ(wire.substr(headers.size()), c.expectedAfterDate);
    EXPECT_TRUE(onlyCrLf(sender.wire));
}

// Covers a dot followed by text, a double dot, a lone dot, and a last line without a line end.
const std::string kDotBody = "Line one\n.dot\n..two\n.\nend";

// Each expected text ends with CR LF CR LF, '.', CR LF, added after the body even when the body
// already ends its last line. Quoted-printable writes a leading dot as =2E, so nothing is left to
// double; the plain paths double it. The 80 letters split after 72 with a soft break, and the
// space before a line end becomes =20. A uuencoded line starts with the character 32 + length: 3
// bytes give '#', but 14 give 46, which is '.', so that line is doubled as well.
INSTANTIATE_TEST_SUITE_P(
    Paths, SinglePartBody,
    ::testing::Values(
        BodyCase{"quoted_printable_encodes_leading_dots", nullptr, kDotBody,
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                 "Line one\r\n=2Edot\r\n=2E.two\r\n=2E\r\nend\r\n\r\n.\r\n"},
        BodyCase{"plain_doubles_leading_dots", [](Sender& s) { s.quotedPrintable = 0; }, kDotBody,
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                 "Line one\r\n..dot\r\n...two\r\n..\r\nend\r\n\r\n.\r\n"},
        BodyCase{"eight_bit_is_plain", [](Sender& s) { s.eightBit = 1; }, "caf\xE9\r\n.\r\n",
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                 "caf\xE9\r\n..\r\n\r\n\r\n.\r\n"},
        BodyCase{"quoted_printable_bare_lf_and_long_line", nullptr, std::string(80, 'a') + "\nb = c \n",
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                     std::string(72, 'a') + "=\r\n" + std::string(8, 'a') + "\r\nb =3D c=20\r\n\r\n\r\n.\r\n"},
        BodyCase{"uuencode", [](Sender& s) { s.uuencode = 1; }, "Cat",
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: X-UUencode\r\n\r\n"
                 "begin 644 noname.txt\r\n#0V%T\r\n`\r\nend\r\n\r\n\r\n.\r\n"},
        BodyCase{"uuencode_fourteen_byte_line_is_stuffed", [](Sender& s) { s.uuencode = 1; }, "abcdefghijklmn",
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: X-UUencode\r\n\r\n"
                 "begin 644 noname.txt\r\n..86)C9&5F9VAI:FML;6X`\r\n`\r\nend\r\n\r\n\r\n.\r\n"},
        BodyCase{"html_with_content_base", [](Sender& s) { s.html = 1; }, "<p>x</p>",
                 "Content-Type: text/html; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                 "<p>x</p>\r\n\r\n.\r\n"},
        BodyCase{"html_eight_bit_is_announced_8bit", [](Sender& s) { s.html = 1; s.eightBit = 1; }, "<p>\xE9</p>",
                 "Content-Type: text/html; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                 "<p>\xE9</p>\r\n\r\n.\r\n"},
        BodyCase{"content_type_and_charset", [](Sender& s) { s.SetContentType("text/enriched"); s.SetCharset("utf-8"); },
                 "x", "Content-Type: text/enriched; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "x\r\n\r\n.\r\n"},
        BodyCase{"empty_body", nullptr, "",
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                 "\r\n\r\n.\r\n"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// The same base address is passed both times, so only the html flag decides. The first search also
// fixes the place of the header, directly before Content-Type; the second proves that a text
// message holds it in no other form or place.
TEST(SinglePartBody, ContentBaseOnlyForHtml) {
    for (int html : {0, 1}) {
        CapturingSender sender;
        sender.html = html;
        const std::string body = "x";
        sender.SendMessage("a@example.org", "", "t@x.org", "Hi", body.data(), 1, "http://example.org/", "", "", "");
        const bool written =
            sender.wire.find("\r\nContent-Base: http://example.org/\r\nContent-Type: text/html") != std::string::npos;
        EXPECT_EQ(written, html == 1) << sender.wire;
        EXPECT_EQ(sender.wire.find("Content-Base") != std::string::npos, html == 1);
    }
}

// A body full of lines that are, or begin with, '.' must reach the server whole through every
// path: no lone '.' line before the end, CR LF everywhere, and the decoded text unchanged.
TEST(SinglePartBody, DotLinesSurviveEveryPath) {
    // Mixes bare LF with CR LF, has an empty line and a dot followed by a space, and ends in a
    // lone dot without a line end, so the closing blank lines must not join it to the end mark.
    const std::string body = ".\n..\n.\r\nx\n. \n.x\r\n\n.";
    struct PathCase {
        const char* name;
        std::function<void(Sender&)> setUp;
    };
    // A null setUp again means the defaults. The guard in the loop is needed because calling an
    // empty std::function throws.
    const PathCase paths[] = {
        {"plain", [](Sender& s) { s.quotedPrintable = 0; }},
        {"eight-bit", [](Sender& s) { s.eightBit = 1; }},
        {"mime off", [](Sender& s) { s.mime = 0; }},
        {"raw", [](Sender& s) { s.raw = 1; }},
        {"quoted-printable", nullptr},
        {"uuencode", [](Sender& s) { s.uuencode = 1; }},
    };
    for (const PathCase& path : paths) {
        SCOPED_TRACE(path.name);
        CapturingSender sender;
        if (path.setUp) path.setUp(sender);
        sender.SendPlain("t@x.org", body);
        EXPECT_TRUE(onlyCrLf(sender.wire));
        const std::string message = receivedMessage(sender.wire);
        // Raw mode writes no headers, so its content starts at once. Otherwise the first blank
        // line ends the headers, and the body's own empty line comes later.
        const std::size_t start = sender.raw ? 0 : message.find("\r\n\r\n") + 4;
        std::string content = message.substr(start);
        // Keeps the subtraction below from wrapping around when the content is shorter than four
        // characters.
        ASSERT_GE(content.size(), 4u);
        content.resize(content.size() - 4);  // the "\r\n\r\n" that ends every message
        if (sender.uuencode) {
            // Uuencode carries the source bytes themselves, so the decoded text keeps its bare LFs
            // and is compared with the body, not with the CR LF form.
            EXPECT_EQ(sendtest::uudecoded(content), body);
        } else if (sender.quotedPrintable && sender.mime) {
            // The body holds no '=', so qpDecoded returns plain text unchanged. This branch
            // therefore also fits a path that writes plain text while quotedPrintable is still
            // set.
            EXPECT_EQ(sendtest::qpDecoded(content), withCrLf(body));
        } else {
            EXPECT_EQ(content, withCrLf(body));
        }
    }
}

// Without the terminator the dots are not doubled and ReadReply is not called, yet the result is 1
// and messageWritten is set. The expected tail starts with the blank line after the headers and
// ends with two line ends in place of the end mark.
TEST(SinglePartBody, NoTerminatorEndsWithBlankLinesAndReadsNothing) {
    CapturingSender sender;
    sender.noTerminator = 1;
    sender.quotedPrintable = 0;
    EXPECT_EQ(sender.SendPlain("t@x.org", ".x\n.\n"), 1);
    EXPECT_EQ(sender.replies, 0);
    const std::string wire = normalized(sender.wire);
    const std::string tail = "\r\n\r\n.x\r\n.\r\n\r\n\r\n";
    EXPECT_EQ(wire.substr(wire.size() - tail.size()), tail) << wire;
    EXPECT_EQ(sender.messageWritten, 1);
}

// Raw mode adds no headers, so there is no date to mask and the wire can be compared directly.
// Only the bare LFs change, and two line ends follow.
TEST(SinglePartBody, RawWithoutTerminatorIsUnchangedButForLineEnds) {
    CapturingSender sender;
    sender.raw = 1;
    sender.noTerminator = 1;
    EXPECT_EQ(sender.SendPlain("t@x.org", "From: x\n.\n..y"), 1);
    EXPECT_EQ(sender.wire, "From: x\r\n.\r\n..y\r\n\r\n");
}

// The override refuses the message after it has been written, and SendMessage must hand that -1
// back after reading just one reply.
TEST(SinglePartBody, TheReplyToTheEndMarkIsTheResult) {
    struct Refusing : CapturingSender {
        int ReadReply() override {
            ++replies;
            return -1;
        }
    } sender;
    EXPECT_EQ(sender.SendPlain("t@x.org", "x"), -1);
    EXPECT_EQ(sender.replies, 1);
}

// The counters cover the 5000 body bytes only, not the headers or the closing lines. The second
// message must give 3, not 5003; the recorded progress is cleared first so that its last value
// cannot be the 100 of the first message.
TEST(SinglePartBody, ProgressRunsFromZeroToHundredAndCountersAddUp) {
    CapturingSender sender;
    sender.quotedPrintable = 0;
    const std::string body(5000, 'x');
    sender.SendPlain("t@x.org", body);
    ASSERT_FALSE(sender.progress.empty());
    EXPECT_EQ(sender.progress.front(), 0);
    EXPECT_EQ(sender.progress.back(), 100);
    EXPECT_EQ(sender.bodyBytesSent, 5000u);
    EXPECT_EQ(sender.progressBytes, 5000u);
    EXPECT_EQ(sender.expectedTotal, 5000u);

    // A second message starts its counters again.
    sender.progress.clear();
    sender.SendPlain("t@x.org", "abc");
    EXPECT_EQ(sender.bodyBytesSent, 3u);
    EXPECT_EQ(sender.progress.back(), 100);
}

// The expected total counts encoded bytes: each '=' grows to three characters, so two give 6, and
// progress still ends at 100.
TEST(SinglePartBody, QuotedPrintableGrowthIsExpected) {
    CapturingSender sender;
    const std::string body = "==";
    sender.SendPlain("t@x.org", body);
    EXPECT_EQ(sender.expectedTotal, 6u);  // "=3D=3D"
    EXPECT_EQ(sender.progress.back(), 100);
}

// ---- the wire filter itself ----

TEST(WireFilter, StateCarriesAcrossCalls) {
    // Each piece is one SendContent call, so the places where the pieces are cut are part of the
    // case.
    struct Step {
        std::vector<std::string> pieces;
        int noTerminator;
        std::string expected;
    };
    // In the first row the CR and LF fall into different calls but make one line end, and the '.'
    // is doubled although its "x" comes later. In the second, the empty piece leaves the filter at
    // the line start, and only the first of the two dots is doubled, giving three. With
    // noTerminator set, line ends are still repaired but dots stay single.
    const Step steps[] = {
        {{"a\r", "\nb\n", ".", "x\n"}, 0, "a\r\nb\r\n..x\r\n"},
        {{"a\n", "", ".", ".\n", "."}, 0, "a\r\n...\r\n.."},
        // A bare CR ends a line like a bare LF; a CR LF split between calls stays one line end.
        {{"lone\rcr.\r\n"}, 0, "lone\r\ncr.\r\n"},
        {{"x\r.\r", "y"}, 0, "x\r\n..\r\ny"},
        {{"x\r", ".\r\n"}, 0, "x\r\n..\r\n"},
        {{"x\r", "\n", ".", "\r", "\n"}, 0, "x\r\n..\r\n"},
        {{"x\r", "\r\n"}, 0, "x\r\n\r\n"},
        {{"x\r", "\n\n"}, 0, "x\r\n\r\n"},
        {{"x\r"}, 0, "x\r\n"},
        {{"a\r.\r"}, 1, "a\r\n.\r\n"},
        {{".start"}, 0, "..start"},
        {{"\n\n.\n"}, 0, "\r\n\r\n..\r\n"},
        {{"a\n", ".b\n"}, 1, "a\r\n.b\r\n"},
    };
    for (const Step& step : steps) {
        CapturingSender sender;
        sender.noTerminator = step.noTerminator;
        // BeginContent puts the filter at a line start, which is why ".start" gets a second dot.
        // The wire is compared only after EndContent, since small content is gathered before it is
        // sent.
        sender.BeginContent();
        for (const std::string& piece : step.pieces) sender.SendContent(piece);
        sender.EndContent();
        const std::string end = step.noTerminator ? "\r\n\r\n" : "\r\n\r\n.\r\n";
        EXPECT_EQ(sender.wire, step.expected + end) << step.expected;
    }
}

TEST(WireFilter, GathersSmallContentAndBoundsLargeSends) {
    CapturingSender small;
    small.SendPlain("t@x.org", "short body\n");
    EXPECT_EQ(small.sends, 1);  // the whole message in one Send

    // Notes the longest single Send, then passes the call on so that wire and sends are still
    // kept.
    struct Measuring : CapturingSender {
        int Send(const char* data, int length) override {
            largest = std::max(largest, length);
            return CapturingSender::Send(data, length);
        }
        int largest = 0;
    } large;
    // Plain text keeps the body in one piece on the wire; quoted-printable soft breaks would make
    // the search for it fail.
    large.quotedPrintable = 0;
    const std::string body(300 * 1024, 'y');
    large.SendPlain("t@x.org", body);
    // 300 KiB in pieces of at most 64 KiB + 8 bytes needs at least five sends.
    EXPECT_GT(large.sends, 4);
    EXPECT_LE(large.largest, 64 * 1024 + 8);
    EXPECT_NE(receivedMessage(large.wire).find(body), std::string::npos);
}

// A body of 1 MiB would need many sends at the size bound above, so a count of 1 shows that
// nothing is tried after the first error. The override captures nothing, so only the counters can
// be checked.
TEST(WireFilter, AFailedSendDropsTheRestOfTheMessage) {
    struct Failing : CapturingSender {
        int Send(const char*, int) override {
            ++sends;
            return -10054;
        }
    } sender;
    sender.quotedPrintable = 0;
    const std::string body(1024 * 1024, 'z');
    sender.SendPlain("t@x.org", body);
    EXPECT_EQ(sender.sends, 1);
    EXPECT_EQ(sender.replies, 1);  // the reply still tells the caller how it went
}

}  // namespace
