// The parser's MIME structure: multipart boundaries and the key stack, extraction into parts
// with names and types, the alternative rule, embedded messages, raw mode, and the whole body
// as one part for dot-terminated data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/receive/parse_helpers.h"

namespace {

using parsetest::crlf;
using parsetest::parse;
using parsetest::Part;
using parsetest::Result;
using parsetest::Settings;

// exact 1 gives the parser input of a known length, so no end mark is needed; exact 0 reads
// dot-terminated data, which is why callers passing 0 append a "." line to the message.
Settings extracting(int exact = 1) {
    Settings s;
    s.extract = 1;
    s.exact = exact;
    return s;
}

// Shared by the two tests below. The first part ends in an empty line, so one line end is left
// after the boundary takes its own. The second part carries two different names and spreads its
// base64 over two lines: "AAEC" gives 00 01 02 and "A/8=" gives 03 ff.
const std::string kMixed =
    "From: f@x\n"
    "Content-Type: multipart/mixed;\n"
    "\tboundary=\"==outer==\"\n"
    "\n"
    "This is a multi-part message.\n"
    "--==outer==\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "Hello\n"
    "\n"
    "--==outer==\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\n"
    "Content-Disposition: attachment; filename=\"other.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAEC\n"
    "A/8=\n"
    "--==outer==--\n"
    "epilogue\n";

TEST(MimeStructure, MixedPartsStayInTheBodyWithoutExtraction) {
    const Result r = parse(kMixed);
    EXPECT_EQ(r.status, 1);
    // The text keeps both of its line ends here, because the body gives none up to the boundary.
    // The bytes need the explicit length 5: they start with a NUL, so a string built from the bare
    // literal would be empty. The epilogue after the closing line does not reach the body.
    EXPECT_EQ(r.body, std::string("This is a multi-part message.\nHello\n\n") + std::string("\x00\x01\x02\x03\xff", 5));
    EXPECT_TRUE(r.parts.empty());
    // The length has to count the NUL inside the decoded bytes, so it cannot come from a scan for
    // a terminator.
    EXPECT_EQ(r.currentLength, static_cast<std::int64_t>(r.body.size()));
}

TEST(MimeStructure, MixedPartsExtracted) {
    for (int ends = 0; ends < 2; ++ends) {
        // The expected values are the same for both rounds: with keepLineEnds unset, CRLF text
        // comes out with "\n" line ends.
        const std::string message = ends ? crlf(kMixed) : kMixed;
        const Result r = parse(message, extracting());
        ASSERT_EQ(r.parts.size(), 2u) << ends;
        // "<null>" stands for a part with no name at all, which differs from the empty string a
        // name="" parameter gives. The type field holds the whole header value, parameters and
        // line end included.
        EXPECT_EQ(r.parts[0], (Part{"Hello\n", "<null>", "text/plain; charset=us-ascii\n"}));
        // name= in Content-Type stands before filename= in Content-Disposition, so "data.bin" wins
        // over "other.bin".
        EXPECT_EQ(r.parts[1], (Part{std::string("\x00\x01\x02\x03\xff", 5), "data.bin", "application/octet-stream; name=\"data.bin\"\n"}));
        EXPECT_EQ(r.body, "This is a multi-part message.\n");
        // After the parse the message-level type is that of the last part, without its parameters,
        // unlike the type kept in each part.
        EXPECT_EQ(r.contentType, "application/octet-stream");
    }
}

// Only the leaves become parts: the multipart/related container adds none of its own. Once
// "--inner--" has closed the inner level, "--outer" must match again, and the empty line between
// the two must end up neither in a part nor in the body.
TEST(MimeStructure, NestedMultipartsFollowTheKeyStack) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=outer\n\n"
        "--outer\n"
        "Content-Type: multipart/related; boundary=\"inner\"\n\n"
        "--inner\nContent-Type: text/html\n\n<p>hi</p>\n"
        "--inner\nContent-Type: image/gif; name=a.gif\n\nGIF\n"
        "--inner--\n"
        "\n"
        "--outer\nContent-Type: text/plain; name=b.txt\n\nbee\n"
        "--outer--\n";
    const Result r = parse(message, extracting());
    ASSERT_EQ(r.parts.size(), 3u);
    EXPECT_EQ(r.parts[0], (Part{"<p>hi</p>", "<null>", "text/html\n"}));
    EXPECT_EQ(r.parts[1], (Part{"GIF", "a.gif", "image/gif; name=a.gif\n"}));
    EXPECT_EQ(r.parts[2], (Part{"bee", "b.txt", "text/plain; name=b.txt\n"}));
    EXPECT_EQ(r.body, "");
}

// "--outer" arrives while "inner" is still the innermost boundary. It has to be compared with the
// enclosing keys as well, end the part "in" and drop the inner level; otherwise the line and the
// headers after it would be read as text of "in".
TEST(MimeStructure, AnOuterBoundaryEndsAnInnerMultipartThatNeverCloses) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=outer\n\n"
        "--outer\nContent-Type: multipart/mixed; boundary=inner\n\n"
        "--inner\n\nin\n"
        "--outer\nContent-Type: text/plain; name=after.txt\n\nafter\n"
        "--outer--\n";
    const Result r = parse(message, extracting());
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].data, "in");
    EXPECT_EQ(r.parts[1], (Part{"after", "after.txt", "text/plain; name=after.txt\n"}));
}

TEST(MimeStructure, BoundaryParameters) {
    struct Case {
        const char* contentType;
        const char* boundaryLine;
    };
    // A quoted value keeps its spaces and semicolons, while an unquoted one ends at the next ";".
    // Parameter names and the multipart type match in any case, and other parameters may come
    // before the boundary.
    const Case cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"a b;c\"", "--a b;c"},
        {"Content-Type: multipart/mixed; boundary=plain; charset=x", "--plain"},
        {"Content-Type: multipart/mixed; BOUNDARY=upper", "--upper"},
        {"content-type: Multipart/Mixed; boundary=\"case\"", "--case"},
        {"Content-Type: multipart/signed; protocol=\"x\"; boundary=signed", "--signed"},
        {"Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"", "--r"},
    };
    for (const Case& c : cases) {
        // The boundary has to be read exactly for this shape to work: a wrong key would match
        // neither line, and the preamble would not be split from the part.
        const std::string message = std::string(c.contentType) + "\n\npreamble\n" + c.boundaryLine +
                                    "\nContent-Type: text/plain\n\npart\n" + c.boundaryLine + "--\n";
        const Result r = parse(message, extracting());
        ASSERT_EQ(r.parts.size(), 1u) << c.contentType;
        EXPECT_EQ(r.parts[0].data, "part") << c.contentType;
        EXPECT_EQ(r.body, "preamble\n") << c.contentType;
    }
}

TEST(MimeStructure, PartNamesFromNameOrFilenameWhicheverComesFirst) {
    struct Case {
        const char* headers;
        const char* name;
    };
    // Cleaning turns each slash, backslash and colon into "_", and a name made only of dots
    // becomes underscores of the same length. In "c:\\win\\x.exe", as the message spells it, the
    // colon and two backslashes give three underscores and the next pair gives two. The encoded
    // "=2E=2E" and "=2F" cases show that cleaning comes after decoding; done before, it would let
    // ".." or "/" through.
    const Case cases[] = {
        {"Content-Type: text/plain; name=\"first.txt\"\nContent-Disposition: attachment; filename=\"second.txt\"\n",
         "first.txt"},
        {"Content-Disposition: attachment; filename=\"second.txt\"\nContent-Type: text/plain; name=\"first.txt\"\n",
         "second.txt"},
        {"Content-Disposition: attachment; filename=plain.txt; size=12\n", "plain.txt"},
        {"Content-Disposition: attachment; filename=\"semi;colon.txt\"\n", "semi;colon.txt"},
        {"Content-Type: text/plain; name=\"=?utf-8?q?caf=C3=A9.txt?=\"\n", "caf\xC3\xA9.txt"},
        {"Content-Type: text/plain; name=\"../../etc/passwd\"\n", ".._.._etc_passwd"},
        {"Content-Type: text/plain; name=\"..\"\n", "__"},
        {"Content-Type: text/plain; name=\".\"\n", "_"},
        {"Content-Type: text/plain; name=\"c:\\\\win\\\\x.exe\"\n", "c___win__x.exe"},
        {"Content-Disposition: attachment; filename=\"=?utf-8?q?=2E=2E?=\"\n", "__"},
        {"Content-Disposition: attachment; filename=\"=?utf-8?q?a=2Fb?=\"\n", "a_b"},
        {"Content-Type: text/plain\n", "<null>"},
        {"Content-Type: text/plain; name=\"\"\n", ""},
    };
    for (const Case& c : cases) {
        Settings s = extracting();
        s.decode = 1;
        // Each headers string ends with a line end, so the "\n" in front of "data" makes the empty
        // line that closes the part's headers. A new case without that ending would turn "data"
        // into a header line.
        const std::string message = std::string("Content-Type: multipart/mixed; boundary=b\n\n--b\n") + c.headers +
                                    "\ndata\n--b--\n";
        const Result r = parse(message, s);
        ASSERT_EQ(r.parts.size(), 1u) << c.headers;
        EXPECT_EQ(r.parts[0].name, c.name) << c.headers;
    }
}

// Plain text followed by HTML keeps one of the two, chosen by preferHtml. With HTML first both are
// kept, whatever the setting.
TEST(MimeStructure, AlternativeRule) {
    struct Case {
        const char* first;
        const char* second;
        int preferHtml;
        std::vector<std::string> kept;  // as text parts: the line end before a boundary is the boundary's
    };
    // The kept texts are listed in descending order, "plain" before "html", because the results
    // are sorted that way before they are compared.
    const Case cases[] = {
        {"text/plain", "text/html", 0, {"plain"}},
        {"text/plain", "text/html", 1, {"html"}},
        {"text/html", "text/plain", 0, {"plain", "html"}},
        {"text/html", "text/plain", 1, {"plain", "html"}},
    };
    for (const Case& c : cases) {
        for (int base64 = 0; base64 < 2; ++base64) {
            // Gives one alternative from its headers to its final line end, so that the next
            // boundary line can follow directly. The base64 strings decode to "html\n" and
            // "plain\n", the same text as the unencoded form.
            auto body = [&](const char* type) {
                const bool html = std::string(type) == "text/html";
                if (!base64) return std::string("Content-Type: ") + type + "\n\n" + (html ? "html\n" : "plain\n");
                return std::string("Content-Type: ") + type + "\nContent-Transfer-Encoding: base64\n\n" +
                       (html ? "aHRtbAo=\n" : "cGxhaW4K\n");
            };
            const std::string message = "Content-Type: multipart/alternative; boundary=alt\n\n--alt\n" +
                                        body(c.first) + "--alt\n" + body(c.second) + "--alt--\n";
            Settings s = extracting();
            s.preferHtml = c.preferHtml;
            const Result r = parse(message, s);
            std::vector<std::string> kept;
            for (const Part& p : r.parts) kept.push_back(p.data);
            // Sorting makes the comparison one of which parts were kept, not of the order in which
            // they were listed.
            std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) { return a > b; });
            // Decoded base64 keeps its own line end.
            std::vector<std::string> expected = c.kept;
            if (base64) {
                for (std::string& e : expected) e += "\n";
            }
            EXPECT_EQ(kept, expected) << c.first << " then " << c.second << ", preferHtml " << c.preferHtml
                                    << (base64 ? ", base64" : "");
        }
    }
}

// The alternative drops its own HTML in favour of the plain text. The HTML attachment that follows
// sits one level up, in the mixed multipart, so the choice made inside must not carry over and
// remove it.
TEST(MimeStructure, AlternativeInsideMixedOnlyAffectsItsOwnLevel) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: multipart/alternative; boundary=a\n\n"
        "--a\nContent-Type: text/plain\n\nplain\n"
        "--a\nContent-Type: text/html\n\nhtml\n"
        "--a--\n\n"
        "--m\nContent-Type: text/html; name=page.html\n\nattached html\n"
        "--m--\n";
    const Result r = parse(message, extracting());
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].data, "plain");
    EXPECT_EQ(r.parts[1].data, "attached html");
}

// The embedded message's headers continue those of its part: the inner type and transfer encoding
// take effect, so "caf=C3=A9" is decoded, while the file name from the outer Content-Disposition
// stays. The inner Subject must not replace the one of the outer message.
TEST(MimeStructure, EmbeddedMessagePart) {
    const std::string message =
        "Subject: outer\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nsee attached\n"
        "--b\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=\"fwd.eml\"\n\n"
        "Subject: inner\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=C3=A9\n"
        "--b--\n";
    const Result r = parse(message, extracting());
    EXPECT_EQ(r.subject, "outer");
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].data, "see attached");
    EXPECT_EQ(r.parts[1], (Part{"caf\xC3\xA9", "fwd.eml", "text/plain; charset=utf-8\n"}));
}

TEST(MimeStructure, TheLineEndBeforeABoundaryBelongsToTheBoundary) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=B\r\n\r\n"
        "--B\r\nContent-Type: text/plain\r\n\r\na\r\nb\r\n"
        "--B\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nq=0A=\r\n"
        "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nYQ0KYg0K\r\n"
        "--B\r\nContent-Type: text/plain\r\n\r\na\r\nb\r\n";  // the last part never closes
    for (int keepLineEnds = 0; keepLineEnds < 2; ++keepLineEnds) {
        for (int exact = 0; exact < 2; ++exact) {
            Settings s = extracting(exact);
            s.keepLineEnds = keepLineEnds;
            const Result r = parse(message + (exact ? "" : ".\r\n"), s);
            ASSERT_EQ(r.parts.size(), 4u) << keepLineEnds << exact;
            EXPECT_EQ(r.parts[0].data, keepLineEnds ? "a\r\nb" : "a\nb") << keepLineEnds << exact;
            EXPECT_EQ(r.parts[1].data, "q\n") << keepLineEnds << exact;  // a soft line break: no line end to give
            // This base64 is "a\r\nb\r\n". Its line ends are data, so they stay CRLF even when
            // keepLineEnds is 0, and the boundary takes nothing from them.
            EXPECT_EQ(r.parts[2].data, "a\r\nb\r\n") << keepLineEnds << exact;
            // No boundary follows this part, so its last line end has nothing to belong to and
            // stays in the data.
            EXPECT_EQ(r.parts[3].data, keepLineEnds ? "a\r\nb\r\n" : "a\nb\n") << keepLineEnds << exact;
        }
    }
    // Without extraction the body text keeps every line end.
    const Result body = parse(message);
    // In order the pieces are "a\nb\n", "q\n", the decoded "a\r\nb\r\n" and "a\nb\n": text lines
    // end in "\n", while decoded base64 keeps its CRLF.
    EXPECT_EQ(body.body, "a\nb\nq\na\r\nb\r\na\nb\n");
}

TEST(MimeStructure, RawModeKeepsEverything) {
    const std::string message = "Subject: s\nX-Tab:\tvalue\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n..x\n--b--\n";
    Settings s;
    s.raw = 1;
    // Extraction is on to show that raw mode overrides it: the boundary lines stay text and the
    // part list stays empty.
    s.extract = 1;
    const Result r = parse(message, s);
    EXPECT_EQ(r.subject, "s");
    // The body is the message byte for byte, headers and tab included. Input of an exact length
    // has no dot stuffing, so "..x" keeps both dots. The subject is still picked out of the
    // headers on the way.
    EXPECT_EQ(r.body, message);
    EXPECT_TRUE(r.parts.empty());

    // Dot-terminated: the stuffing dot goes, the "." line ends the data.
    s.exact = 0;
    const Result stream = parse(message + ".\n", s);
    EXPECT_EQ(stream.body, "Subject: s\nX-Tab:\tvalue\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n.x\n--b--\n");
}

TEST(MimeStructure, NonMultipartMessageBecomesOnePartOnlyWhenDotTerminated) {
    const std::string message =
        "Content-Type: text/plain; name=\"note.txt\"\n\nline one\nline two\n";
    // The whole body moves into the part, which leaves the body empty and its length 0. The same
    // message read by exact count, below, keeps its text in the body although extraction is on
    // there too.
    const Result stream = parse(message + ".\n", extracting(0));
    ASSERT_EQ(stream.parts.size(), 1u);
    EXPECT_EQ(stream.parts[0], (Part{"line one\nline two\n", "note.txt", "text/plain; name=\"note.txt\"\n"}));
    EXPECT_EQ(stream.body, "");
    EXPECT_EQ(stream.currentLength, 0);

    const Result file = parse(message, extracting(1));
    EXPECT_TRUE(file.parts.empty());
    EXPECT_EQ(file.body, "line one\nline two\n");

    // Without a Content-Type header the body stays the body.
    const Result untyped = parse("Subject: s\n\ntext\n.\n", extracting(0));
    EXPECT_TRUE(untyped.parts.empty());
    EXPECT_EQ(untyped.body, "text\n");
}

TEST(MimeStructure, HeaderOnlyRetrievalKeepsPartHeadersAsText) {
    Settings s;
    s.retrieveMode = 1;
    const Result headers = parse("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n", s);
    // The message's own headers and the "--b" line leave nothing in the body. From there on the
    // lines are copied as they stand, so the part's Content-Type line is text and not a parsed
    // header.
    EXPECT_EQ(headers.body, "Content-Type: text/plain\n\nx\n");
}

}  // namespace
