// The SASL logins on the wire: the exact bytes of AUTH (SMTP, POP3) and AUTHENTICATE (IMAP) for
// PLAIN, CRAM-MD5 (RFC 2195's own example) and XOAUTH2 (a 4 KB bearer token on one line), the
// empty answer XOAUTH2 owes an error challenge, and an echo that never shows a secret.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "net/sasl.h"
#include "protocol/client_session.h"
#include "protocol/imap_upload_fixture.h"
#include "receive/imap_client.h"
#include "receive/pop3_client.h"
#include "send/imap_uploader.h"
#include "send/smtp_client.h"
#include "support/loopback_server.h"

namespace {

using namespace clienttest;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

std::string base64(const std::string& bytes) {
    MemorySink sink;
    Base64Encoder encoder(sink, 0);
    encoder.Write(bytes.data(), bytes.size());
    encoder.Finish();
    std::string text(sink.View());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// RFC 2195, section 2.
const std::string kCramChallenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
const std::string kCramAnswer = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";

// A token far longer than any line limit of old: it must go out whole, on one line.
std::string longToken() { return "ya29." + std::string(4091, 'T'); }

ServerScript smtpUpToAuth() {
    return ServerScript().send("220 mx ESMTP\r\n").readLine().send("250-mx\r\n250 AUTH PLAIN LOGIN CRAM-MD5 XOAUTH2\r\n");
}

// One login: the client, the mechanism with its answers, the script of the exact exchange (through
// the end of the session) and whether the server took the login.
struct LoginCase;
using Session = int (*)(const LoginCase& c, const LoopbackServer& server);
struct LoginCase {
    std::string name;
    Session session;
    sasl::Mechanism mechanism;
    std::string user, secret, token;
    ServerScript script;
    bool succeeds;
};

// Opens the client, logs in with the case's mechanism, takes the step after the login that the
// client's script holds (none, or after), and leaves: Login's result, 0 when Open failed.
template <class Client, void (*after)(Client&) = nullptr>
int logIn(const LoginCase& c, const LoopbackServer& server) {
    Client client;
    prepare(client);
    client.sasl.mechanism = c.mechanism;
    client.sasl.token = c.token;
    const int opened = openOn(client, server);
    EXPECT_EQ(opened, 1);
    const int result = opened == 1 ? client.Login(Str(c.user), Str(c.secret)) : 0;
    if constexpr (after != nullptr) after(client);
    client.Disconnect();
    return result;
}

// The capabilities of the tagged OK replace those asked for before the login.
void seesIdle(ImapClient& client) { EXPECT_TRUE(client.HasIdle()); }
// After AUTH instead of USER and PASS, STAT as ever.
void counts(Pop3Client& client) { EXPECT_EQ(client.MessageCount(), 0); }

ServerScript imapUpToAuthenticate(const std::string& mechanisms) {
    return imaptest::greeted("* CAPABILITY IMAP4rev1 " + mechanisms + "\r\n1 OK done\r\n", "* OK ready\r\n");
}

std::vector<LoginCase> loginCases() {
    const std::string token = longToken();
    const std::string bearer = base64("user=alice\x01" "auth=Bearer " + token + "\x01\x01");
    return {
        {"SmtpPlain", logIn<SmtpClient>, sasl::Mechanism::Plain, "alice", "s3cret", "",
         smtpUpToAuth().expectLine("AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n").send("235 2.7.0 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        {"SmtpCramMd5", logIn<SmtpClient>, sasl::Mechanism::CramMd5, "tim", "tanstaaftanstaaf", "",
         smtpUpToAuth().expectLine("AUTH CRAM-MD5\r\n").send("334 " + kCramChallenge + "\r\n")
             .expectLine(kCramAnswer + "\r\n").send("235 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        {"SmtpXOAuth2LongToken", logIn<SmtpClient>, sasl::Mechanism::XOAuth2, "alice", token, "",
         smtpUpToAuth().expectLine("AUTH XOAUTH2 " + bearer + "\r\n").send("235 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        // The token was refused: the server's JSON comes as a challenge, an empty line ends it.
        {"SmtpXOAuth2Refused", logIn<SmtpClient>, sasl::Mechanism::XOAuth2, "alice", "tok", "",
         smtpUpToAuth().expectLine("AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n")
             .send("334 eyJzdGF0dXMiOiI0MDEifQ==\r\n").expectLine("\r\n").send("535 5.7.8 bad token\r\n")
             .expectLine("QUIT\r\n").send("221 bye\r\n"),
         false},
        // A CRAM-MD5 challenge that is no base64 is cancelled, never answered with a guess.
        {"SmtpCramMd5NonsenseChallenge", logIn<SmtpClient>, sasl::Mechanism::CramMd5, "tim", "x", "",
         smtpUpToAuth().expectLine("AUTH CRAM-MD5\r\n").send("334 !!!\r\n").expectLine("*\r\n")
             .send("501 cancelled\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         false},
        // IMAP: AUTHENTICATE, the answer behind the continuation request, the tagged OK.
        {"ImapPlainAfterTheContinuation", logIn<ImapClient, seesIdle>, sasl::Mechanism::Plain, "alice", "s3cret", "",
         imapUpToAuthenticate("AUTH=PLAIN").expectLine("2 AUTHENTICATE PLAIN\r\n").send("+ \r\n")
             .expectLine("AGFsaWNlAHMzY3JldA==\r\n").send("2 OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n")
             .expectLine("3 LOGOUT\r\n").send("* BYE\r\n3 OK done\r\n"),
         true},
        // The uploader takes the bearer token, not the password, for XOAUTH2.
        {"UploaderXOAuth2WithTheToken", logIn<ImapUploader>, sasl::Mechanism::XOAuth2, "alice", "not-the-token", "tok",
         imapUpToAuthenticate("AUTH=XOAUTH2").expectLine("2 AUTHENTICATE XOAUTH2\r\n").send("+ \r\n")
             .expectLine("dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n").send("2 OK Logged in\r\n")
             .expectLine("3 LOGOUT\r\n").send("* BYE\r\n3 OK done\r\n"),
         true},
        // POP3: AUTH instead of USER and PASS.
        {"Pop3CramMd5ThenStat", logIn<Pop3Client, counts>, sasl::Mechanism::CramMd5, "tim", "tanstaaftanstaaf", "",
         ServerScript().send("+OK ready\r\n").expectLine("AUTH CRAM-MD5\r\n").send("+ " + kCramChallenge + "\r\n")
             .expectLine(kCramAnswer + "\r\n").send("+OK logged in\r\n").expectLine("STAT\r\n").send("+OK 0 0\r\n")
             .expectLine("QUIT\r\n").send("+OK bye\r\n"),
         true},
    };
}

class SaslLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(SaslLoginTest, SendsTheExactExchange) {
    const LoginCase& c = GetParam();
    if (!sasl::Available(c.mechanism)) GTEST_SKIP() << "built without OpenSSL";
    LoopbackServer server(c.script, quickSteps());
    ASSERT_TRUE(server.listening());
    const int result = c.session(c, server);
    if (c.succeeds) EXPECT_EQ(result, 1);
    else EXPECT_LE(result, 0);
    expectPlayedThrough(server);
}

INSTANTIATE_TEST_SUITE_P(Clients, SaslLoginTest, ::testing::ValuesIn(loginCases()),
                         [](const auto& info) { return info.param.name; });

// The trace shows the mechanism and "****", never the answers.
TEST(SaslEcho, MasksEveryAnswer) {
    const ServerScript script = smtpUpToAuth()
                                    .expectLine("AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n")
                                    .send("235 ok\r\n")
                                    .expectLine("QUIT\r\n")
                                    .send("221 bye\r\n");
    LoopbackServer server(script, quickSteps());
    ASSERT_TRUE(server.listening());
    SmtpClient client;
    prepare(client);
    client.verbose = 1;
    client.sasl.mechanism = sasl::Mechanism::Plain;
    testing::internal::CaptureStdout();
    openOn(client, server);
    client.Login(Str("alice"), Str("s3cret"));
    client.Disconnect();
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_NE(echo.find("AUTH PLAIN ****"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("AGFsaWNl"), std::string::npos) << echo;
}

}  // namespace
