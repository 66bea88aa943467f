// Opening and LOGIN: the greeting, CAPABILITY with what it announces, the user name and password
// as RFC 3501 strings (quoted with escapes, or literals for 8-bit values), values with CR or LF
// refused before anything is sent, and a password the verbose echo never shows.
#include "protocol/imap_upload_fixture.h"

#include <string>

namespace imaptest {
namespace {

TEST_F(ImapUploadTest, OpenAsksForTheCapabilities) {
    // Both flags must come from this reply: STARTTLS and UIDPLUS each set theirs to 1. CAPABILITY
    // took tag 1 and is the sole command so far, so tagCounter is 1 and the LOGOUT of the script
    // carries 2.
    ServerScript script = greeted("* CAPABILITY IMAP4rev1 STARTTLS UIDPLUS\r\n1 OK done\r\n");
    start(loggedOut(script, 2));
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(client_.startTlsAnnounced, 1);
    EXPECT_EQ(client_.uidPlusAnnounced, 1);
    EXPECT_EQ(client_.tagCounter, 1);
    finish();
}

TEST_F(ImapUploadTest, ByeGreetingFailsTheOpen) {
    // The script sends the BYE and then reads until the client closes, so it ends only if a failed
    // Open drops the connection by itself or finish() does so.
    start(ServerScript().send("* BYE too many connections\r\n").readUntilClosed());
    EXPECT_LT(open(), 0);
    EXPECT_FALSE(client_.IsConnected());
    finish();
}

struct QuotingCase {
    std::string name;
    std::string user;
    std::string password;
    std::string line;  // the LOGIN line the server must receive
};

class LoginQuotingTest : public ImapUploadTest, public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(LoginQuotingTest, SendsQuotedStrings) {
    const QuotingCase& c = GetParam();
    ServerScript script = greeted();
    // The expected line already holds tag 2, because CAPABILITY used 1. The LOGOUT therefore has
    // to come with 3.
    script.expectLine(c.line).send("2 OK logged in\r\n");
    start(loggedOut(script, 3));
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str(c.user), Str(c.password)), 1);
    finish();
}

// An outer pair of quotes is removed first, then each remaining quote or backslash gets a
// backslash, then the value is wrapped in quotes. In LoneQuote the user is a single quote, which
// is no pair and stays, while the password of three quotes loses its outer two; both end up as one
// escaped quote. {3} within quotes is plain text and announces no literal. The names become part
// of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginQuotingTest,
    ::testing::Values(QuotingCase{"Plain", "user", "pass", "2 LOGIN \"user\" \"pass\"\r\n"},
                      QuotingCase{"QuoteAndBackslash", "a\"b\\c", "p\"w\\d", "2 LOGIN \"a\\\"b\\\\c\" \"p\\\"w\\\\d\"\r\n"},
                      // A surrounding pair of double quotes is the user's quoting, not the value's.
                      QuotingCase{"WrappedInQuotes", "\"me\"", "\"pass word\"", "2 LOGIN \"me\" \"pass word\"\r\n"},
                      // Only a pair is removed: a lone quote at one end belongs to the value.
                      QuotingCase{"QuoteAtOneEnd", "\"me", "pass\"", "2 LOGIN \"\\\"me\" \"pass\\\"\"\r\n"},
                      QuotingCase{"LoneQuote", "\"", "\"\"\"", "2 LOGIN \"\\\"\" \"\\\"\"\r\n"},
                      QuotingCase{"BlanksAndBraces", "first last", "{3}", "2 LOGIN \"first last\" \"{3}\"\r\n"},
                      QuotingCase{"Empty", "", "", "2 LOGIN \"\" \"\"\r\n"}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return info.param.name; });

TEST_F(ImapUploadTest, EightBitPasswordGoesAsALiteralAfterTheContinuation) {
    const std::string password = "p\xC3\xA4sswd";
    ServerScript script = greeted();
    // The count is in bytes, not characters: the password has six characters but the umlaut takes
    // two bytes in UTF-8, so the line ends in {7}. The client must hold the password back until
    // the "+" line, even though these capabilities list LITERAL+. The CRLF after the seven bytes
    // ends the LOGIN command itself.
    script.expectLine("2 LOGIN \"user\" {" + std::to_string(password.size()) + "}\r\n")
        .send("+ ready for literal\r\n")
        .expectLine(password + "\r\n")
        .send("2 OK logged in\r\n");
    start(loggedOut(script, 3));
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("user"), Str(password)), 1);
    finish();
}

TEST_F(ImapUploadTest, RefusedLiteralEndsTheLoginWithoutThePassword) {
    const std::string password = "p\xC3\xA4sswd";
    ServerScript script = greeted();
    // A tagged NO in place of "+" completes command 2, so the next line the server accepts is the
    // LOGOUT with tag 3, not the password.
    script.expectLine("2 LOGIN \"user\" {" + std::to_string(password.size()) + "}\r\n").send("2 NO no literals here\r\n");
    start(loggedOut(script, 3));
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("user"), Str(password)), 0);
    finish();
    // Searched after finish(), which has waited for the server's script to end, so that late bytes
    // would be seen too.
    EXPECT_FALSE(contains(server_->received(), password));
}

struct RefusalCase {
    std::string name;
    std::string reply;
    int result;
};

class LoginRefusalTest : public ImapUploadTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every refusal leaves the connection usable: the script still expects a regular LOGOUT with the
// next tag.
TEST_P(LoginRefusalTest, IsNotALogin) {
    ServerScript script = greeted();
    script.expectLine("2 LOGIN \"user\" \"pass\"\r\n").send(GetParam().reply);
    start(loggedOut(script, 3));
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("user"), Str("pass")), GetParam().result);
    finish();
}

// The result depends on the tag and the status word right after it. "2 NO that was not OK"
// contains OK in its text and still counts as a refusal, and "7 OK" answers a command that was
// never sent, so it cannot complete tag 2.
INSTANTIATE_TEST_SUITE_P(Cases, LoginRefusalTest,
                         ::testing::Values(RefusalCase{"No", "2 NO [AUTHENTICATIONFAILED] bad password\r\n", 0},
                                           RefusalCase{"Bad", "2 BAD syntax\r\n", 0},
                                           RefusalCase{"NoSayingOk", "2 NO that was not OK\r\n", 0},
                                           RefusalCase{"OtherTag", "7 OK logged in\r\n", 0}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

struct LineBreakCase {
    std::string name;
    std::string user;
    std::string password;
};

class LoginLineBreakTest : public ImapUploadTest, public ::testing::WithParamInterface<LineBreakCase> {};

// Nothing of the login reaches the server: the line after CAPABILITY is the LOGOUT.
TEST_P(LoginLineBreakTest, IsRefusedWithNothingSent) {
    ServerScript script = greeted();
    // LOGOUT carries tag 2 here, not 3: a refused Login must not use up a tag either.
    start(loggedOut(script, 2));
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str(GetParam().user), Str(GetParam().password)), ImapUploader::kRefusedLineBreak);
    EXPECT_FALSE(client_.Status().empty());
    EXPECT_FALSE(contains(client_.Status(), "s3cret"));
    finish();
}

// Sent as it is, the first user would end the LOGIN line early and put "2 DELETE INBOX" at the
// start of a line of its own. The NUL case passes the length 7 because a string built from the
// bare literal would stop after "s3".
INSTANTIATE_TEST_SUITE_P(Cases, LoginLineBreakTest,
                         ::testing::Values(LineBreakCase{"UserWithCrLf", "user\r\n2 DELETE INBOX", "s3cret"},
                                           LineBreakCase{"UserWithLf", "user\n", "s3cret"},
                                           LineBreakCase{"PasswordWithCr", "user", "s3cret\r"},
                                           LineBreakCase{"PasswordWithNul", "user", std::string("s3\0cret", 7)}),
                         [](const ::testing::TestParamInfo<LineBreakCase>& info) { return info.param.name; });

TEST_F(ImapUploadTest, VerboseEchoMasksThePassword) {
    ServerScript script = greeted();
    script.expectLine("2 LOGIN \"user\" \"s3cret\"\r\n").send("2 OK logged in\r\n");
    start(loggedOut(script, 3));
    client_.verbose = 1;
    // Capturing starts before open() so that the echo of CAPABILITY is included, and it ends
    // before the first check, since failure messages go to stdout as well and would be swallowed.
    // Disconnect() runs inside the capture; the call in finish() comes second and must not send
    // another LOGOUT.
    testing::internal::CaptureStdout();
    const int opened = open();
    const int login = client_.Login(Str("user"), Str("s3cret"));
    client_.Disconnect();
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(login, 1);
    EXPECT_TRUE(contains(echo, "1 CAPABILITY\r\n")) << echo;
    EXPECT_TRUE(contains(echo, "2 LOGIN \"user\" \"****\"\r\n")) << echo;
    EXPECT_TRUE(contains(echo, "2 OK logged in")) << echo;
    EXPECT_FALSE(contains(echo, "s3cret")) << echo;
    finish();
}

}  // namespace
}  // namespace imaptest
