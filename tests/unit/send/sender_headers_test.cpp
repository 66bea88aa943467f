// The header block of Sender messages: recipient headers of both forms, the order and form of
// every header line, encoded words, priorities, identity headers and the Date value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "send/sender.h"
#include "send_test_support.h"

namespace {

using sendtest::CapturingSender;
using sendtest::normalized;
using sendtest::standardHeaders;

// The single-part tail of a one-line body with the default settings (quoted-printable).
const std::string kQpTail =
    "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n"
    "\r\nBody\r\n\r\n\r\n.\r\n";

// setUp may be nullptr, which leaves the sender at its defaults. expectedRecipients holds just the
// recipient lines, each with its CRLF; an empty text means that no such line may appear.
struct RecipientCase {
    const char* name;
    std::string to;
    std::string cc;
    std::function<void(Sender&)> setUp;
    std::string expectedRecipients;
};

class RecipientHeaders : public ::testing::TestWithParam<RecipientCase> {};

// The whole captured output is compared, so a header line too many fails as surely as a missing
// one. The case supplies the recipient lines, standardHeaders and kQpTail the rest.
TEST_P(RecipientHeaders, WritesTheExactLines) {
    const RecipientCase& c = GetParam();
    CapturingSender sender;
    // A case with nullptr holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.setUp) c.setUp(sender);
    EXPECT_EQ(sender.SendPlain(c.to, "Body\n", "Hi", c.cc), 1);
    EXPECT_EQ(normalized(sender.wire), standardHeaders(c.expectedRecipients) + kQpTail);
}

// With hide set, the To line is dropped once it would name two or more recipients; a single one is
// still shown, and the Cc line stays as it is.
auto hide = [](Sender& s) { s.hide = 1; };
// In news mode the entries of to and cc share one Newsgroups line, joined by bare commas: "comp.a,
// comp.b" and "alt.c" give comp.a,comp.b,alt.c.
auto news = [](Sender& s) { s.newsMode = 1; };

INSTANTIATE_TEST_SUITE_P(
    Cases, RecipientHeaders,
    ::testing::Values(
        RecipientCase{"one", "a@x.org", "", nullptr, "To: a@x.org\r\n"},
        RecipientCase{"two_with_continuation", "a@x.org, b@y.org", "", nullptr,
                      "To: a@x.org,\r\n\tb@y.org\r\n"},
        RecipientCase{"quoted_name_with_comma", "\"Smith, J\" <j@x.org>", "", nullptr,
                      "To: \"Smith, J\" <j@x.org>\r\n"},
        RecipientCase{"quoted_name_second", "a@x.org, \"Smith, J\" <j@x.org>", "", nullptr,
                      "To: a@x.org,\r\n\t\"Smith, J\" <j@x.org>\r\n"},
        RecipientCase{"hide_two", "a@x.org, b@y.org", "c@z.org", hide, "Cc: c@z.org\r\n"},
        RecipientCase{"hide_one", "a@x.org", "c@z.org", hide, "To: a@x.org\r\nCc: c@z.org\r\n"},
        RecipientCase{"hide_quoted_comma_is_one", "\"Smith, J\" <j@x.org>", "", hide,
                      "To: \"Smith, J\" <j@x.org>\r\n"},
        RecipientCase{"hide_does_not_touch_cc", "a@x.org", "c@z.org, d@w.org", hide,
                      "To: a@x.org\r\nCc: c@z.org,\r\n\td@w.org\r\n"},
        RecipientCase{"bang_entry_shown", "!a@x.org, b@y.org", "", nullptr,
                      "To: a@x.org,\r\n\tb@y.org\r\n"},
        RecipientCase{"backslash_entry_left_out", "\\a@x.org, b@y.org", "", nullptr, "To: b@y.org\r\n"},
        RecipientCase{"backslash_last_leaves_no_comma", "a@x.org, \\b@y.org", "", nullptr,
                      "To: a@x.org\r\n"},
        RecipientCase{"trailing_comma", "a@x.org,", "", nullptr, "To: a@x.org\r\n"},
        RecipientCase{"blank_entry_left_out", "a@x.org,  , b@y.org", "", nullptr,
                      "To: a@x.org,\r\n\tb@y.org\r\n"},
        RecipientCase{"cc_only", "", "c@z.org, d@w.org", nullptr, "Cc: c@z.org,\r\n\td@w.org\r\n"},
        // Only the display name is encoded: an address inside an encoded word would be none.
        RecipientCase{"eight_bit_name_encoded_address_kept", "Jos\xE9 <j@x.org>", "", nullptr,
                      "To: =?us-ascii?q?Jos=E9?= <j@x.org>\r\n"},
        RecipientCase{"line_end_in_entry_is_no_new_header", "a@x.org\r\nBcc: evil@x.org", "", nullptr,
                      "To: a@x.org  Bcc: evil@x.org\r\n"},
        RecipientCase{"news_groups_one_line", "comp.a, comp.b", "alt.c", news,
                      "Newsgroups: comp.a,comp.b,alt.c\r\n"},
        RecipientCase{"news_ignores_hide", "comp.a, comp.b", "", [](Sender& s) { s.newsMode = 1; s.hide = 1; },
                      "Newsgroups: comp.a,comp.b\r\n"},
        RecipientCase{"news_no_groups_no_line", "", "", news, ""}),
    [](const ::testing::TestParamInfo<RecipientCase>& info) { return std::string(info.param.name); });

// The list form writes a header line of its own for each value instead of one folded line. The
// empty third value of to yields no line, and the bcc value shows up nowhere, which the exact
// comparison proves.
TEST(RecipientHeaderLists, OneLinePerValueAsEncodedWords) {
    CapturingSender sender;
    StrList to, cc, bcc;
    to.Push("a@x.org");
    to.Push("B\xE9 <b@y.org>");
    to.Push("");
    cc.Push("!c@z.org");  // no entry rules in the list form
    bcc.Push("hidden@x.org");
    const std::string body = "Body\n";
    // The length 5 counts the bytes of body with its line feed and must change along with the
    // text.
    EXPECT_EQ(sender.SendMessageToLists("a@example.org", "", to, "Hi", body.data(), 5, "", cc, bcc, ""), 1);
    EXPECT_EQ(normalized(sender.wire),
              standardHeaders("To: a@x.org\r\nTo: =?us-ascii?q?B=E9?= <b@y.org>\r\nCc: !c@z.org\r\n") + kQpTail);
}

// Turns on the optional headers together, since their order relative to each other shows only when
// all of them are present.
TEST(HeaderBlock, EveryHeaderInItsOrder) {
    CapturingSender sender;
    sender.SetOrganization("Acme");
    sender.SetSensitivity("Personal");
    // Message-ID is off by default; the exact comparisons in the other tests rely on that.
    sender.messageId = 1;
    sender.priority = MessagePriority::Low;
    sender.deliveryReceipt = 1;
    sender.readReceipt = 1;
    const std::string body = "Body\n";
    sender.SendMessage("a@example.org", "r@example.org", "t@x.org", "Hi", body.data(), 5, "", "", "bcc@x.org",
                       "e@example.org");
    std::string wire = normalized(sender.wire);
    // The numbers and the host differ from run to run, so the line is checked by its form: two
    // decimal numbers, 16 hex digits and a host without line ends or angle brackets.
    const std::regex messageId("Message-ID: <[0-9]+\\.[0-9]+\\.[0-9a-f]{16}@[^\r\n<>]+>\r\n");
    EXPECT_TRUE(std::regex_search(wire, messageId)) << wire;
    // A fixed text takes the place of the checked line so that the block can be compared
    // literally. If the pattern did not match, the wire stays unchanged and the comparison below
    // fails too.
    wire = std::regex_replace(wire, messageId, "Message-ID: <id>\r\n");
    // The one reply address feeds five lines: Reply-To, Originator, Sender and both receipt
    // requests. Without it the receipts go to the From address, as
    // PriorityValuesAndReceiptsFallBackToFrom shows.
    EXPECT_EQ(wire,
              "To: t@x.org\r\n"
              "From: a@example.org\r\n"
              "Reply-To: r@example.org\r\nOriginator: r@example.org\r\nSender: r@example.org\r\n"
              "Errors-To: e@example.org\r\n"
              "Subject: Hi\r\n"
              "Organization: Acme\r\nSensitivity: Personal\r\n"
              "MIME-Version: 1.0\r\n"
              "Message-ID: <id>\r\n"
              "X-Mailer: <mailer>\r\n"
              "X-Priority: 4 (Low)\r\n"
              "Return-Receipt-To: r@example.org\r\n"
              "Disposition-Notification-To: r@example.org\r\n"
              "Importance: Low\r\n"
              "Date: <date>\r\n" +
                  kQpTail);
    // A blind copy address in any line would disclose it to the other recipients.
    EXPECT_EQ(wire.find("bcc@x.org"), std::string::npos);
}

// Two runs in the same second used to write the same identifier, without the angle brackets a
// news server needs to parse it ("441 Can't parse Message-ID").
TEST(MessageId, BracketedUniqueAndItsHostAlwaysParses) {
    // regex_match must cover the whole value, and a dot matches no line end, so a CR or LF let
    // through from the host name would fail the match.
    const std::regex form("<([0-9]+)\\.([0-9]+)\\.([0-9a-f]{16})@(.*)>");
    // The match results keep iterators into the matched strings, so a and b must be named
    // variables that outlive them.
    std::smatch first, second;
    const std::string a = Sender::MessageIdValue("mail.example.org").str();
    const std::string b = Sender::MessageIdValue("mail.example.org").str();
    ASSERT_TRUE(std::regex_match(a, first, form)) << a;
    ASSERT_TRUE(std::regex_match(b, second, form)) << b;
    EXPECT_NE(a, b);
    // The whole values could differ through the leading numbers alone; this looks at the 16 hex
    // digits by themselves.
    EXPECT_NE(first[3], second[3]) << "the random parts differ";
    EXPECT_EQ(first[4], "mail.example.org");

    // The right side must be a dotted name or a bracketed literal. One trailing dot is cut off; a
    // colon or an empty label, as in ::1 and a..b, puts the host in brackets. Blanks, line ends,
    // brackets in the host itself or an empty host cannot be written either way and give
    // localhost.
    const struct {
        const char* host;
        const char* right;
    } hosts[] = {
        {"mail.example.org.", "mail.example.org"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "[::1]"},
        {"a..b", "[a..b]"},
        {"bad host\r\nX-Evil: 1", "localhost"},
        {"[x]", "localhost"},
        {"", "localhost"},
    };
    for (const auto& h : hosts) {
        std::smatch m;
        const std::string id = Sender::MessageIdValue(h.host).str();
        ASSERT_TRUE(std::regex_match(id, m, form)) << id;
        EXPECT_EQ(m[4], h.right) << h.host;
    }
}

// An empty argument means no change, so a setter cannot be used to clear a value. The organization
// was not set before and therefore stays empty.
TEST(HeaderBlock, EmptySettersKeepTheOldValue) {
    CapturingSender sender;
    sender.SetCharset("iso-8859-1");
    sender.SetCharset("");
    sender.SetContentType("text/enriched");
    sender.SetContentType("");
    sender.SetOrganization("");
    EXPECT_EQ(sender.charset, "iso-8859-1");
    EXPECT_EQ(sender.contentType, "text/enriched");
    EXPECT_TRUE(sender.organization.empty());
}

// priority is a plain int so that a case can also hold a number without an enumerator.
struct PriorityCase {
    int priority;
    const char* xPriority;
    const char* importance;
};

TEST(HeaderBlock, PriorityValuesAndReceiptsFallBackToFrom) {
    // The setting's number is not the one written: 1 becomes "2 (High)" and 2 becomes "4 (Low)".
    // The unknown 7 is treated like 3, as Normal.
    for (const PriorityCase& c : {PriorityCase{1, "2 (High)", "High"}, PriorityCase{2, "4 (Low)", "Low"},
                                  PriorityCase{3, "3 (Normal)", "Normal"}, PriorityCase{7, "3 (Normal)", "Normal"}}) {
        CapturingSender sender;
        sender.priority = static_cast<MessagePriority>(c.priority);  // 7: a value of no name
        sender.readReceipt = 1;
        sender.SendPlain("t@x.org", "Body\n");
        const std::string wire = normalized(sender.wire);
        // One search text spans the neighbouring lines, so it checks their order and also that
        // nothing stands between them, such as a Return-Receipt-To line that was not asked for.
        EXPECT_NE(wire.find(std::string("X-Mailer: <mailer>\r\nX-Priority: ") + c.xPriority +
                            "\r\nDisposition-Notification-To: a@example.org\r\nImportance: " +
                            c.importance + "\r\nDate: "),
                  std::string::npos)
            << c.priority << "\n" << wire;
    }
}

struct SubjectCase {
    const char* name;
    std::string subject;
    std::function<void(Sender&)> setUp;
    std::string expectedLine;
};

// One 8-bit byte is enough to encode the whole subject, blanks included: "\xC9t\xE9 2024" becomes
// =C9t=E9=202024. Where quoted-printable is off, or 8-bit mode overrides it, the bytes are written
// as they are. CR and LF each turn into a blank, so the rest of the text stays on the Subject
// line.
TEST(HeaderBlock, EightBitSubjectIsOneEncodedWordOnlyWithQuotedPrintable) {
    const SubjectCase cases[] = {
        {"ascii", "Plain subject", nullptr, "Subject: Plain subject\r\n"},
        {"first byte 8-bit", "\xC9t\xE9 2024", nullptr, "Subject: =?us-ascii?q?=C9t=E9=202024?=\r\n"},
        {"charset", "caf\xE9", [](Sender& s) { s.SetCharset("iso-8859-1"); }, "Subject: =?iso-8859-1?q?caf=E9?=\r\n"},
        {"quoted-printable off", "caf\xE9", [](Sender& s) { s.quotedPrintable = 0; }, "Subject: caf\xE9\r\n"},
        {"8-bit forces it off", "caf\xE9", [](Sender& s) { s.eightBit = 1; }, "Subject: caf\xE9\r\n"},
        {"line end becomes a blank", "Hi\r\nBcc: evil@x.org", nullptr, "Subject: Hi  Bcc: evil@x.org\r\n"},
    };
    for (const SubjectCase& c : cases) {
        CapturingSender sender;
        if (c.setUp) c.setUp(sender);
        sender.SendPlain("t@x.org", "Body\n", c.subject);
        // The CRLF in front ties the match to the start of a line; To and From precede the
        // subject, so there is always one to find.
        EXPECT_NE(sender.wire.find("\r\n" + c.expectedLine), std::string::npos) << c.name << "\n" << sender.wire;
    }
}

TEST(HeaderBlock, CustomHeaderReplacesTheMailerLine) {
    // With or without a closing CRLF the custom text must give the same lines. A missing one would
    // run the Date header into X-Other, a doubled one would end the header block early.
    for (const std::string& custom : {std::string("X-Custom: 1\r\nX-Other: 2\r\n"), std::string("X-Custom: 1\r\nX-Other: 2")}) {
        CapturingSender sender;
        sender.customHeader = Str(custom);
        sender.SendPlain("t@x.org", "Body\n");
        EXPECT_NE(sender.wire.find("MIME-Version: 1.0\r\nX-Custom: 1\r\nX-Other: 2\r\nDate: "), std::string::npos)
            << sender.wire;
        EXPECT_EQ(sender.wire.find("X-Mailer"), std::string::npos);
    }
}

// In raw mode the text brings its own header, and the recipients leave no trace in it. Each LF
// still becomes CRLF, and the end of the message with its lone dot is still added.
TEST(HeaderBlock, RawWritesNoHeaderAtAll) {
    CapturingSender sender;
    sender.raw = 1;
    sender.SendPlain("t@x.org, u@x.org", "Subject: mine\n\nText\n");
    EXPECT_EQ(sender.wire, "Subject: mine\r\n\r\nText\r\n\r\n\r\n.\r\n");
}

// Content-Type stays although MIME is off, but the encoding falls back from quoted-printable to
// 7bit, so kQpTail does not fit here.
TEST(HeaderBlock, MimeOffLeavesOutTheVersionLine) {
    CapturingSender sender;
    sender.mime = 0;
    sender.SendPlain("t@x.org", "Body\n");
    EXPECT_EQ(normalized(sender.wire),
              "To: t@x.org\r\nFrom: a@example.org\r\nSubject: Hi\r\nX-Mailer: <mailer>\r\nDate: <date>\r\n"
              "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
              "Body\r\n\r\n\r\n.\r\n");
}

TEST(HeaderBlock, VerboseTwoEchoesHeaderLines) {
    CapturingSender sender;
    sender.verbose = 2;
    ::testing::internal::CaptureStdout();
    sender.SendPlain("t@x.org", "Body\n");
    // This also ends the capture, so it has to come after the send and before anything that should
    // reach the real output.
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("To: t@x.org\r\nFrom: a@example.org\r\nSubject: Hi\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("data sent2\n"), std::string::npos);
}

// ---- the Date value ----

class DateHeader : public ::testing::Test {
protected:
    // TZ belongs to the whole process, so its value is copied before a test changes it; the
    // pointer from getenv may not survive a later setenv.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // An unset TZ is restored as unset, because an empty one is a setting of its own. tzset makes
    // the C library take up the change.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static void zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// POSIX zone texts count westward, opposite to the mail header: IST-5:30 is written +0530 and
// NST3:30 is -0330. At time 0 the latter is still 20:30 on the day before.
TEST_F(DateHeader, LocalTimeWithNumericZone) {
    struct ZoneCase {
        const char* tz;
        std::int64_t when;
        const char* expected;
    };
    // The same CET rule appears with a summer and a winter time, so the offset must come from the
    // given moment and not from the present one.
    const ZoneCase cases[] = {
        {"IST-5:30", 0, "Thu, 01 Jan 1970 05:30:00 +0530"},
        {"NST3:30", 0, "Wed, 31 Dec 1969 20:30:00 -0330"},
        {"UTC0", 1709251199, "Thu, 29 Feb 2024 23:59:59 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1625140800, "Thu, 01 Jul 2021 14:00:00 +0200"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1609459200, "Fri, 01 Jan 2021 01:00:00 +0100"},
        // Daylight saving of half an hour (Lord Howe Island): the offset is not standard + 60.
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 1609459200, "Fri, 01 Jan 2021 11:00:00 +1100"},
        {"EST5EDT,M3.2.0,M11.1.0", 1625140800, "Thu, 01 Jul 2021 08:00:00 -0400"},
    };
    for (const ZoneCase& c : cases) {
        zone(c.tz);
        EXPECT_EQ(CapturingSender::DateHeaderValueAt(false, c.when), c.expected) << c.tz;
    }
}

// The zone is five and a half hours off, so local time slipping in would show as 05:30:00.
TEST_F(DateHeader, GmtEndsInGmtWhateverTheZone) {
    zone("IST-5:30");
    EXPECT_EQ(CapturingSender::DateHeaderValueAt(true, 0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(CapturingSender::DateHeaderValueAt(true, 951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // This value comes from the real clock, so only its form can be checked.
    const std::string now = Sender::DateHeaderValue(true).str();
    EXPECT_TRUE(std::regex_match(now, std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
        << now;
}

// NST3:30 has no daylight saving rule, so the expected -0330 holds on whatever day the test runs.
TEST_F(DateHeader, MessageUsesTheGmtSetting) {
    zone("NST3:30");
    CapturingSender local;
    local.SendPlain("t@x.org", "Body\n");
    EXPECT_TRUE(std::regex_search(local.wire, std::regex("\r\nDate: [^\r\n]* -0330\r\n"))) << local.wire;
    CapturingSender utc;
    utc.gmt = 1;
    utc.SendPlain("t@x.org", "Body\n");
    EXPECT_TRUE(std::regex_search(utc.wire, std::regex("\r\nDate: [^\r\n]* GMT\r\n"))) << utc.wire;
}

}  // namespace
