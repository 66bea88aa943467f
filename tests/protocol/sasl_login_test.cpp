// The SASL logins on the wire: the exact bytes of AUTH (SMTP, POP3) and AUTHENTICATE (IMAP) for
// PLAIN, CRAM-MD5 (RFC 2195's own example) and XOAUTH2 (a 4 KB bearer token on one line), the
// empty answer XOAUTH2 owes an error challenge, and an echo that never shows a secret.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "net/sasl.h"
#include "receive/imap_client.h"
#include "receive/pop3_client.h"
#include "send/imap_uploader.h"
#include "send/smtp_client.h"
#include "support/loopback_server.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerScript;

testsupport::ServerOptions quick() {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    return options;
}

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

struct SmtpSaslCase {
    std::string name;
    sasl::Mechanism mechanism;
    std::string user, secret;
    ServerScript script;
    bool succeeds;
};

std::vector<SmtpSaslCase> smtpCases() {
    const std::string token = longToken();
    const std::string bearer = base64("user=alice\x01" "auth=Bearer " + token + "\x01\x01");
    return {
        {"Plain", sasl::Mechanism::Plain, "alice", "s3cret",
         smtpUpToAuth().expectLine("AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n").send("235 2.7.0 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        {"CramMd5", sasl::Mechanism::CramMd5, "tim", "tanstaaftanstaaf",
         smtpUpToAuth().expectLine("AUTH CRAM-MD5\r\n").send("334 " + kCramChallenge + "\r\n")
             .expectLine(kCramAnswer + "\r\n").send("235 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        {"XOAuth2LongToken", sasl::Mechanism::XOAuth2, "alice", token,
         smtpUpToAuth().expectLine("AUTH XOAUTH2 " + bearer + "\r\n").send("235 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         true},
        // The token was refused: the server's JSON comes as a challenge, an empty line ends it.
        {"XOAuth2Refused", sasl::Mechanism::XOAuth2, "alice", "tok",
         smtpUpToAuth().expectLine("AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n")
             .send("334 eyJzdGF0dXMiOiI0MDEifQ==\r\n").expectLine("\r\n").send("535 5.7.8 bad token\r\n")
             .expectLine("QUIT\r\n").send("221 bye\r\n"),
         false},
        // A CRAM-MD5 challenge that is no base64 is cancelled, never answered with a guess.
        {"CramMd5NonsenseChallenge", sasl::Mechanism::CramMd5, "tim", "x",
         smtpUpToAuth().expectLine("AUTH CRAM-MD5\r\n").send("334 !!!\r\n").expectLine("*\r\n")
             .send("501 cancelled\r\n").expectLine("QUIT\r\n").send("221 bye\r\n"),
         false},
    };
}

class SmtpSaslTest : public ::testing::TestWithParam<SmtpSaslCase> {};

TEST_P(SmtpSaslTest, SendsTheExactExchange) {
    const SmtpSaslCase& c = GetParam();
    if (!sasl::Available(c.mechanism)) GTEST_SKIP() << "built without OpenSSL";
    LoopbackServer server(c.script, quick());
    ASSERT_TRUE(server.listening());
    SmtpClient client;
    client.timeout = 3;
    client.replyWaits = 3;
    client.sasl.mechanism = c.mechanism;
    ASSERT_GT(client.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 0);
    const int result = client.Login(Str(c.user), Str(c.secret));
    if (c.succeeds) EXPECT_GT(result, 0) << client.Status();
    else EXPECT_LE(result, 0);
    client.Disconnect();
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    for (const std::string& f : server.failures()) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpSaslTest, ::testing::ValuesIn(smtpCases()),
                         [](const auto& info) { return info.param.name; });

// The trace shows the mechanism and "****", never the answers.
TEST(SaslEcho, MasksEveryAnswer) {
    const ServerScript script = smtpUpToAuth()
                                    .expectLine("AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n")
                                    .send("235 ok\r\n")
                                    .expectLine("QUIT\r\n")
                                    .send("221 bye\r\n");
    LoopbackServer server(script, quick());
    ASSERT_TRUE(server.listening());
    SmtpClient client;
    client.timeout = 3;
    client.replyWaits = 3;
    client.verbose = 1;
    client.sasl.mechanism = sasl::Mechanism::Plain;
    testing::internal::CaptureStdout();
    client.Open(Str(server.host()), Str(server.portText()), nullptr, 0);
    client.Login(Str("alice"), Str("s3cret"));
    client.Disconnect();
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_NE(echo.find("AUTH PLAIN ****"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("AGFsaWNl"), std::string::npos) << echo;
}

// IMAP: AUTHENTICATE, the answer behind the continuation request, the tagged OK.
TEST(ImapSasl, AuthenticatePlainAfterTheContinuation) {
    const ServerScript script = ServerScript()
                                    .send("* OK ready\r\n")
                                    .expectLine("1 CAPABILITY\r\n")
                                    .send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n1 OK done\r\n")
                                    .expectLine("2 AUTHENTICATE PLAIN\r\n")
                                    .send("+ \r\n")
                                    .expectLine("AGFsaWNlAHMzY3JldA==\r\n")
                                    .send("2 OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n")
                                    .expectLine("3 LOGOUT\r\n")
                                    .send("* BYE\r\n3 OK done\r\n");
    LoopbackServer server(script, quick());
    ASSERT_TRUE(server.listening());
    ImapClient client;
    client.timeout = 3;
    client.sasl.mechanism = sasl::Mechanism::Plain;
    ASSERT_EQ(client.Open(Str(server.host()), Str(server.portText()), Str(""), 0), 1);
    EXPECT_EQ(client.Login(Str("alice"), Str("s3cret")), 1);
    EXPECT_TRUE(client.HasIdle());
    client.Disconnect();
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    for (const std::string& f : server.failures()) ADD_FAILURE() << f;
}

// The uploader takes the bearer token, not the password, for XOAUTH2.
TEST(ImapSasl, UploaderAuthenticatesWithTheToken) {
    const ServerScript script = ServerScript()
                                    .send("* OK ready\r\n")
                                    .expectLine("1 CAPABILITY\r\n")
                                    .send("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\n1 OK done\r\n")
                                    .expectLine("2 AUTHENTICATE XOAUTH2\r\n")
                                    .send("+ \r\n")
                                    .expectLine("dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n")
                                    .send("2 OK Logged in\r\n")
                                    .expectLine("3 LOGOUT\r\n")
                                    .send("* BYE\r\n3 OK done\r\n");
    LoopbackServer server(script, quick());
    ASSERT_TRUE(server.listening());
    ImapUploader client;
    client.timeout = 3;
    client.replyWaits = 3;
    client.sasl.mechanism = sasl::Mechanism::XOAuth2;
    client.sasl.token = "tok";
    ASSERT_EQ(client.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 1);
    EXPECT_EQ(client.Login(Str("alice"), Str("not-the-token")), 1);
    client.Disconnect();
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    for (const std::string& f : server.failures()) ADD_FAILURE() << f;
}

// POP3: AUTH instead of USER and PASS, then STAT as ever.
TEST(Pop3Sasl, AuthCramMd5ThenStat) {
    if (!sasl::Available(sasl::Mechanism::CramMd5)) GTEST_SKIP() << "built without OpenSSL";
    const ServerScript script = ServerScript()
                                    .send("+OK ready\r\n")
                                    .expectLine("AUTH CRAM-MD5\r\n")
                                    .send("+ " + kCramChallenge + "\r\n")
                                    .expectLine(kCramAnswer + "\r\n")
                                    .send("+OK logged in\r\n")
                                    .expectLine("STAT\r\n")
                                    .send("+OK 0 0\r\n")
                                    .expectLine("QUIT\r\n")
                                    .send("+OK bye\r\n");
    LoopbackServer server(script, quick());
    ASSERT_TRUE(server.listening());
    Pop3Client client;
    client.timeout = 3;
    client.sasl.mechanism = sasl::Mechanism::CramMd5;
    ASSERT_EQ(client.Open(Str(server.host()), Str(server.portText()), Str(""), 0), 1);
    EXPECT_EQ(client.Login(Str("tim"), Str("tanstaaftanstaaf")), 1);
    EXPECT_EQ(client.MessageCount(), 0);
    client.Disconnect();
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    for (const std::string& f : server.failures()) ADD_FAILURE() << f;
}

}  // namespace
