// The SMTP client's opening of a session: greeting, firewall lines, EHLO with the extensions it
// records, the HELO fall-back, AUTH LOGIN and ETRN.
#include "protocol/smtp_fixture.h"

#include <string>
#include <vector>

namespace smtptest {
namespace {


// Plays a scripted server to SmtpClient and checks how a session opens, from the greeting through
// EHLO or HELO to login and ETRN. Typically start() takes the expected commands with their
// replies, open() runs the handshake, the test checks return values and client flags, and
// finishExpectingDialogue() says QUIT and compares the commands received with the script. The EHLO
// replies share one test body, fed from a table, which compares six flags as a single Announced
// value. That struct is filled by position, so its field order, announcedBy and the table rows
// must change together.
struct Announced {
    int eightBitMime, dsn, etrn, startTls, authLogin, onex;
    bool operator==(const Announced&) const = default;
};

// The initializers follow the field order of Announced. Since all six are int, swapping two of
// them would still compile and only show up as wrong flags.
Announced announcedBy(const SmtpClient& client) {
    return {client.eightBitMimeAnnounced, client.dsnAnnounced, client.etrnAnnounced,
            client.startTlsAnnounced, client.authLoginAnnounced, client.onexAnnounced};
}

// GoogleTest picks this operator up by its namespace and prints both values with it when an
// EXPECT_EQ on Announced fails.
std::ostream& operator<<(std::ostream& out, const Announced& a) {
    return out << "8bitmime " << a.eightBitMime << " dsn " << a.dsn << " etrn " << a.etrn << " starttls "
               << a.startTls << " auth-login " << a.authLogin << " onex " << a.onex;
}

struct EhloCase {
    // Becomes the suffix of the test name, so it must be unique in the table and made of letters
    // and digits only.
    std::string name;
    std::string reply;
    Announced announced;
};

class EhloExtensionTest : public SmtpDialogueTest, public ::testing::WithParamInterface<EhloCase> {};

// Every keyword is read from its own continuation line; a keyword is a whole word, so a greeting
// domain or a longer keyword that merely begins like one announces nothing.
TEST_P(EhloExtensionTest, RecordsWhatTheReplyAnnounces) {
    // Nothing is scripted between EHLO and QUIT, so open() must only record STARTTLS and AUTH, not
    // act on them.
    start({ehlo(GetParam().reply), quit()});
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(client_.extendedGreetingAccepted, 1);
    EXPECT_EQ(announcedBy(client_), GetParam().announced);
    finishExpectingDialogue();
}

// Flags are listed as 8BITMIME, DSN, ETRN, STARTTLS, AUTH LOGIN, ONEX: the LowerCase row, {1, 1,
// 0, 0, 1, 0}, expects the first two and the login. AUTH alone is not enough, as AuthWithoutLogin
// shows; LOGIN has to be among its mechanisms.
INSTANTIATE_TEST_SUITE_P(
    Replies, EhloExtensionTest,
    ::testing::Values(
        EhloCase{"Everything", kFullEhloReply + "", {1, 1, 1, 1, 1, 0}},
        EhloCase{"Nothing", kPlainEhloReply, {0, 0, 0, 0, 0, 0}},
        EhloCase{"OneLine", "250 mx.example.test\r\n", {0, 0, 0, 0, 0, 0}},
        EhloCase{"LastLineCounts", "250-mx\r\n250 8BITMIME\r\n", {1, 0, 0, 0, 0, 0}},
        EhloCase{"LowerCase", "250-mx\r\n250-8bitmime\r\n250-dsn\r\n250 auth login\r\n", {1, 1, 0, 0, 1, 0}},
        EhloCase{"OldAuthForm", "250-mx\r\n250 AUTH=LOGIN\r\n", {0, 0, 0, 0, 1, 0}},
        EhloCase{"AuthWithoutLogin", "250-mx\r\n250 AUTH PLAIN CRAM-MD5\r\n", {0, 0, 0, 0, 0, 0}},
        EhloCase{"Onex", "250-mx\r\n250-ONEX\r\n250 HELP\r\n", {0, 0, 0, 0, 0, 1}},
        EhloCase{"KeywordPrefixes", "250-DSN.example.test\r\n250-ETRNX\r\n250 8BITMIMEX\r\n", {0, 0, 0, 0, 0, 0}},
        EhloCase{"BlankAfterCode", "250-mx\r\n250-ETRN\r\n250 STARTTLS\r\n", {0, 0, 1, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<EhloCase>& info) { return info.param.name; });

TEST_F(SmtpDialogueTest, OnexLimitsTransactionsToOneRecipient) {
    start({ehlo("250-mx\r\n250 ONEX\r\n"), quit()});
    // Set before open(), so that the 1 found afterwards can only come from the ONEX line
    // overriding the caller's 50.
    client_.recipientLimit = 50;
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(client_.recipientLimit, 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, EhloGreetsWithTheLocalName) {
    // The host name depends on the machine, so the script accepts any line and the test checks the
    // received bytes itself.
    start({{kAnyLine, "250 mx\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    const std::string expected = "EHLO " + client_.LocalHostName().str() + "\r\n";
    // Waits for the server to end its script, so received() is complete when it is read below.
    finish();
    EXPECT_EQ(server_->received().substr(0, expected.size()), expected);
}

TEST_F(SmtpDialogueTest, RefusedEhloFallsBackToHelo) {
    start(Dialogue{{kAnyLine, "502 command not implemented\r\n"}, {kAnyLine, "250 mx\r\n"}, mail(), rcpt("a@example.test")}
          + dataAndMessage() + Dialogue{quit()});
    // Asks for an 8-bit body, yet the scripted mail() carries no parameter: after HELO there is no
    // announcement to rely on.
    client_.eightBit = 1;
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(client_.extendedGreetingAccepted, 0);
    EXPECT_EQ(send("a@example.test"), 1);  // no BODY=8BITMIME without EHLO
    finishExpectingDialogue();
    // The script takes any line for both greetings, so these two checks are what pins the verbs
    // and their order. The CR LF before HELO requires it to begin a line.
    EXPECT_EQ(server_->received().substr(0, 5), "EHLO ");
    EXPECT_NE(server_->received().find("\r\nHELO "), std::string::npos);
}

TEST_F(SmtpDialogueTest, MultiLineRefusalOfEhloIsReadWhole) {
    // The second line of the refusal must not pass for the answer to HELO.
    start({{kAnyLine, "550-no\r\n550 really not\r\n"}, {kAnyLine, "250 mx\r\n"}, quit()});
    EXPECT_EQ(open(), 1);
    // Status holds the reply to HELO, line end included, and no remainder of the 550 refusal.
    EXPECT_EQ(client_.Status(), "250 mx\r\n");
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, RefusedGreetingIsReturned) {
    // No EHLO is scripted: after a 554 greeting the client must send nothing but the QUIT that
    // comes from finish().
    start({quit()}, "554 no service here\r\n");
    EXPECT_EQ(open(), -1);
    EXPECT_TRUE(contains(client_.Status(), "554 no service here"));
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, FirewallLinesBeforeTheGreetingAreSkipped) {
    // The firewall text goes first; the firewall's own chatter does not count as a greeting.
    start({{"CONNECT mx.example.test\r\n", "220 mx ready\r\n"}, ehlo(), quit()},
          "Welcome to the firewall\r\nplease wait\r\n");
    // The text carries its own CR LF and must reach the server exactly as the scripted line. The
    // 220 that answers it is the greeting open() waits for.
    client_.firewallText = "CONNECT mx.example.test\r\n";
    EXPECT_EQ(open(), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, LongLoginIsOneLineAndThePasswordIsNotEchoed) {
    const std::string user(100, 'u');
    const std::string password(80, 'p');
    // base64 of 100 'u' and of 80 'p', each without any line break.
    std::string userB64, passwordB64;
    // Base64 turns 3 bytes into 4 characters: 33 groups cover 99 of the 100 bytes and the last one
    // gives "dQ==", 136 characters in all. For the password 26 groups cover 78 of 80 bytes, 108
    // characters in all. Both exceed the 76 at which MIME encoders wrap, and a wrapped line would
    // break the command.
    for (int i = 0; i < 33; ++i) userB64 += "dXV1";
    userB64 += "dQ==";
    for (int i = 0; i < 26; ++i) passwordB64 += "cHBw";
    passwordB64 += "cHA=";
    start({ehlo(kFullEhloReply), {"AUTH LOGIN " + userB64 + "\r\n", "334 UGFzc3dvcmQ6\r\n"},
           {passwordB64 + "\r\n", "235 2.7.0 Authentication successful\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    // Switched on only after open(), so the capture holds the login dialogue alone.
    client_.verbose = 1;
    ::testing::internal::CaptureStdout();
    // The result is kept and checked after the capture ends; a failure printed earlier would land
    // in the captured text.
    int result = client_.Login(Str(user), Str(password));
    std::string echoed = ::testing::internal::GetCapturedStdout();
    client_.verbose = 0;
    EXPECT_EQ(result, 1);
    // Finding the user name line proves that echoing was on, which gives the two missing-password
    // checks below their meaning.
    EXPECT_TRUE(contains(echoed, "AUTH LOGIN " + userB64 + "\r\n"));
    EXPECT_TRUE(contains(echoed, "235 2.7.0"));
    EXPECT_FALSE(contains(echoed, passwordB64));
    EXPECT_FALSE(contains(echoed, password));
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, RefusedUserNameSendsNoPassword) {
    start({ehlo(kFullEhloReply), {"AUTH LOGIN dXNlcg==\r\n", "535 5.7.8 no such user\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("user"), Str("secret")), -1);
    finishExpectingDialogue();
    // This is the line that RefusedPasswordIsNegative scripts for the same password; it must not
    // appear anywhere in the traffic.
    EXPECT_EQ(server_->received().find("c2VjcmV0"), std::string::npos);
}

TEST_F(SmtpDialogueTest, RefusedPasswordIsNegative) {
    start({ehlo(kFullEhloReply), {"AUTH LOGIN dXNlcg==\r\n", "334 UGFzc3dvcmQ6\r\n"},
           {"c2VjcmV0\r\n", "535 5.7.8 authentication failed\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("user"), Str("secret")), -1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, EtrnIsSentOnlyWhenAnnounced) {
    start({ehlo(kFullEhloReply), {"ETRN example.test\r\n", "250 queuing started\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Etrn(Str("example.test")), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, EtrnNotAnnouncedSendsNothing) {
    start({ehlo(kPlainEhloReply), quit()});
    ASSERT_EQ(open(), 1);
    // The refusal is decided on the client: -1 comes back without a command, and the session still
    // ends with a normal QUIT.
    EXPECT_EQ(client_.Etrn(Str("example.test")), -1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, OpenForgetsTheLastServersExtensions) {
    // One script per connection. start() builds a server with a single script, so this test sets
    // up its own and also does the checks of finish() by hand.
    std::vector<testsupport::ServerScript> scripts = {scriptOf({ehlo(kFullEhloReply), quit()}),
                                                      scriptOf({ehlo(kPlainEhloReply), quit()})};
    server_ = std::make_unique<testsupport::LoopbackServer>(scripts, serverOptions());
    prepareClient(client_);
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.etrnAnnounced, 1);
    client_.Disconnect();
    ASSERT_EQ(open(), 1);
    // The plain reply alone leaves STARTTLS at 0, as the "Nothing" case shows, so the 1 here is
    // carried over from the first session while the other flags are cleared.
    EXPECT_EQ(announcedBy(client_), (Announced{0, 0, 0, 1, 0, 0}));  // STARTTLS stays recorded
    client_.Disconnect();
    EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
    EXPECT_TRUE(server_->failures().empty());
}

}  // namespace
}  // namespace smtptest
