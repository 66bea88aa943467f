// The parser's message headers: the field table, unfolding and the Subject rule, encoded words,
// priorities, To and Cc joining, and which header block the fields come from.
#include <gtest/gtest.h>

#include <string>

#include "unit/receive/parse_helpers.h"

namespace {

using parsetest::crlf;
using parsetest::parse;
using parsetest::Result;
using parsetest::Settings;

TEST(MimeHeaders, FieldTable) {
    struct Case {
        const char* headers;
        // A pointer to member lets one loop check a different field of the result for each row.
        std::string Result::*field;
        const char* expected;
    };
    // Field names match in any letter case, but a blank or tab must follow the colon, so
    // "Subject:no space" is not taken. A repeated Subject replaces the earlier one. Repeated To
    // and Cc values are joined, with a comma only if there is already text: "a@x" and an empty
    // value give "a@x,", while an empty value and "b@x" give "b@x".
    const Case cases[] = {
        {"Subject: Hello there\n", &Result::subject, "Hello there"},
        {"SUBJECT: upper\n", &Result::subject, "upper"},
        {"subject:\tafter a tab\n", &Result::subject, "after a tab"},
        {"Subject:no space\n", &Result::subject, "[no subject]"},
        {"From: A <a@x>\n", &Result::from, "A <a@x>"},
        {"Reply-To: r@x\n", &Result::replyTo, "r@x"},
        {"To: t@x\n", &Result::to, "t@x"},
        {"To: a@x\nTo: b@x\n", &Result::to, "a@x,b@x"},
        {"To: a@x\nTo: \n", &Result::to, "a@x,"},
        {"To: \nTo: b@x\n", &Result::to, "b@x"},
        {"Cc: a@x\nCC: b@x\n", &Result::cc, "a@x,b@x"},
        {"Date: Mon, 1 Jan 2024 10:00:00 +0000\n", &Result::date, "Mon, 1 Jan 2024 10:00:00 +0000"},
        {"Sensitivity: Private\n", &Result::sensitivity, "Private"},
        {"Disposition-Notification-To: n@x\n", &Result::notificationTo, "n@x"},
        {"Message-ID: <m@x>\nReferences: <r@x>\nReturn-Receipt-To: q@x\nSubject: s\n", &Result::subject, "s"},
        {"Subject: first\nSubject: second\n", &Result::subject, "second"},
        {"X-Subject: no\n", &Result::subject, "[no subject]"},
        {"Subject: a\r\n", &Result::subject, "a"},
    };
    for (const Case& c : cases) {
        const Result r = parse(std::string(c.headers) + "\nbody\n");
        EXPECT_EQ(r.*c.field, c.expected) << c.headers;
        // Whatever the headers were, known or not, the blank line must end them and leave the body
        // untouched.
        EXPECT_EQ(r.body, "body\n") << c.headers;
    }
}

TEST(MimeHeaders, ValuesAreCutButToAndCcAreNot) {
    // The same 20000 characters go into all three fields. Subject keeps the first 8191, To and Cc
    // keep them all. What is cut from the subject must not disturb the To line that follows it.
    const std::string longValue(20000, 'v');
    const Result r = parse("Subject: " + longValue + "\nTo: " + longValue + "\nCc: " + longValue + "\n\n");
    EXPECT_EQ(r.subject, std::string(8191, 'v'));
    EXPECT_EQ(r.to, longValue);
    EXPECT_EQ(r.cc, longValue);
}

TEST(MimeHeaders, UnfoldingJoinsWithOneSpaceAndSubjectWithNone) {
    struct Case {
        const char* headers;
        std::string Result::*field;
        const char* expected;
        int decode;
    };
    // In To, the blanks on both sides of the fold shrink to one space. Subject lines are joined
    // with nothing between them, which brings encoded words split over two lines together: "SGVs"
    // and "bG8=" give "Hel" and "lo", so "Hello". The price is that a plain folded subject loses
    // its space. With decoding off the words stay as they are, and Date is not decoded even with
    // it on.
    const Case cases[] = {
        {"To: a@x,\n      b@x\n", &Result::to, "a@x, b@x", 0},
        {"To: a@x,   \n\t\t b@x,\n c@x\n", &Result::to, "a@x, b@x, c@x", 0},
        {"Subject: Hello\n World\n", &Result::subject, "HelloWorld", 0},
        {"Subject: =?utf-8?q?Hello_?=\n =?utf-8?q?World?=\n", &Result::subject, "Hello World", 1},
        {"Subject: =?utf-8?B?SGVs?=\n\t=?utf-8?B?bG8=?=\n", &Result::subject, "Hello", 1},
        {"Subject: =?utf-8?q?a?=\n =?utf-8?q?b?=\n", &Result::subject, "=?utf-8?q?a?==?utf-8?q?b?=", 0},
        {"From: =?iso-8859-1?q?J=F6rg?= <j@x>\n", &Result::from, "J\xF6rg <j@x>", 1},
        {"Date: =?x?q?not_decoded?=\n", &Result::date, "=?x?q?not_decoded?=", 0},
    };
    for (const Case& c : cases) {
        Settings s;
        s.decode = c.decode;
        // Each message is parsed with LF and again with CR LF, as the CR must not end up in a
        // joined value. The body comes out with LF both times.
        for (int ends = 0; ends < 2; ++ends) {
            const std::string message = std::string(c.headers) + "\nbody\n";
            const Result r = parse(ends ? crlf(message) : message, s);
            EXPECT_EQ(r.*c.field, c.expected) << c.headers << (ends ? " (CR LF)" : "");
            EXPECT_EQ(r.body, ends ? "body\n" : "body\n");
        }
    }
}

TEST(MimeHeaders, Priorities) {
    // The results are 1 for high, 2 for low, 3 for normal and 0 for none. Importance beats
    // X-Priority in either order, and an unknown word there gives 0 even beside "X-Priority: 1".
    // X-Priority goes by its number: 4 gives 2, while 0, 1, 2 and a text without a number give 1.
    const std::pair<const char*, int> cases[] = {
        {"X-Priority: 3 (Normal)\n", 3},
        {"Importance: low\nX-Priority: 1\n", 2},
        {"X-Priority: 5\nImportance: high\n", 1},
        {"X-Priority: 1\n", 1},
        {"X-Priority: 0\n", 1},
        {"X-Priority: 2\n", 1},
        {"X-Priority: 4 (Low)\n", 2},
        {"X-Priority: none\n", 1},
        {"X-MSMail-Priority: Normal\n", 3},
        {"Importance: HIGH\n", 1},
        {"Importance: urgent\n", 0},
        {"X-Priority: 1\nImportance: urgent\n", 0},
        {"\n", 0},
    };
    for (const auto& [headers, priority] : cases) {
        EXPECT_EQ(parse(std::string(headers) + "\n").priority, priority) << headers;
    }
}

TEST(MimeHeaders, OnlyTheTopHeaderBlockGivesTheFields) {
    // The fields appear at three depths: the message, the message inside its part, and the text
    // after the closing boundary. Just the first may count.
    const Result r = parse(
        "Subject: outer\nTo: me@x\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: message/rfc822\n\n"
        "Subject: inner\nTo: other@x\nFrom: inner@x\n\ninner body\n"
        "--b--\n"
        "Subject: trailing\n");
    EXPECT_EQ(r.subject, "outer");
    EXPECT_EQ(r.to, "me@x");
    // The outer message has no From, so the placeholder is given and the inner sender is not
    // borrowed.
    EXPECT_EQ(r.from, "[unknown]");
    // The inner message's headers are read as headers and stay out of the body, as does the line
    // after the closing boundary.
    EXPECT_EQ(r.body, "inner body\n");

    // Once the blank line has ended the header block, a line that looks like a header is plain
    // content.
    const Result body = parse("Subject: s\n\nSubject: in the body\n");
    EXPECT_EQ(body.subject, "s");
    EXPECT_EQ(body.body, "Subject: in the body\n");
}

TEST(MimeHeaders, AMessageOfHeadersOnly) {
    Settings dot;
    dot.exact = 0;
    // The dot line arrives where a header or the blank line would be expected. It must end the
    // message there, with success and an empty body, and keep the fields read so far.
    const Result stream = parse("Subject: s\nFrom: f@x\nTo: t@x\n.\n", dot);
    EXPECT_EQ(stream.status, 1);
    EXPECT_EQ(stream.subject, "s");
    EXPECT_EQ(stream.from, "f@x");
    EXPECT_EQ(stream.to, "t@x");
    EXPECT_EQ(stream.body, "");
    EXPECT_EQ(stream.currentLength, 0);

    // With an exact size the data simply run out after the last header, without a blank line, and
    // that is a complete message too.
    const Result file = parse("Subject: s\nFrom: f@x\n");
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.subject, "s");
    EXPECT_EQ(file.body, "");
}

TEST(MimeHeaders, ExactSizeDataAreNotReadPastTheirCount) {
    // The header is the last line of the data: no continuation is looked for beyond it, so the
    // protocol text that follows ( a blank, then ")") stays unread.
    MemoryMailbox box("Subject: s\n )\r\n");
    // The count covers "Subject: s" and its line end, 10 + 1 = 11 bytes. The next byte in the
    // buffer is a blank, which unfolding would take for a continuation if it looked there.
    ASSERT_EQ(box.Parse(11, 0), 1);
    EXPECT_EQ(box.Subject(), "s");
    EXPECT_EQ(box.Rest(), " )\r\n");
}

TEST(MimeHeaders, ContentFromTheFirstLineTakesNoHeaders) {
    Settings s;
    // The parser starts in the content, as for data that come without their header block. The
    // first line is stored although it has the form of a Subject field.
    s.inContent = 1;
    const Result r = parse("Subject: not a header\nbody\n", s);
    EXPECT_EQ(r.subject, "[no subject]");
    EXPECT_EQ(r.body, "Subject: not a header\nbody\n");
}

}  // namespace
