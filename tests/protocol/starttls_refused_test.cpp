// STARTTLS taken away on the path: a server (or a man in the middle) that does not announce
// STARTTLS, or answers it with a refusal. Where TLS is required ("-tls") every client ends the
// connection with kTlsFailed and a reason, and not one byte of a login goes out; where it is
// opportunistic (direct delivery) the session goes on in plain text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/tls_settings.h"
#include "protocol/client_session.h"
#include "protocol/imap_upload_fixture.h"
#include "receive/imap_client.h"
#include "receive/pop3_client.h"
#include "send/imap_uploader.h"
#include "send/nntp_client.h"
#include "send/smtp_client.h"
#include "support/loopback_server.h"

namespace {

using namespace clienttest;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

TlsSettings required() {
    TlsSettings tls;
    tls.mode = TlsSettings::Mode::StartTls;
    return tls;
}

// What each client was sent by a server that never gives TLS, and what it then sent itself.
struct StrippedCase {
    std::string name;
    ServerScript script;
    // The client's session (openThenLogIn): the Open result.
    int (*run)(LoopbackServer& server, std::string& failure);
    std::string expectedReceived;
};

// Opens with TLS required, then tries to log in, which must send nothing: the Open result, and
// in failure the reason the client gives.
template <class Client>
int openThenLogIn(LoopbackServer& server, std::string& failure) {
    Client client;
    prepare(client);
    client.tls = required();
    const int opened = openOn(client, server);
    client.Login(Str("alice"), Str("s3cret"));
    failure = client.TlsFailure();
    client.Disconnect();
    return opened;
}

// An IMAP server's greeting and its answer to CAPABILITY.
ServerScript imapOffering(const std::string& capabilities, const std::string& greeting = "* OK ready\r\n") {
    return imaptest::greeted("* CAPABILITY IMAP4rev1" + capabilities + "\r\n1 OK done\r\n", greeting);
}

const std::string kEhloPlain = "250-mx.example.test\r\n250 AUTH PLAIN LOGIN\r\n";
const std::string kEhloTls = "250-mx.example.test\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n";

std::vector<StrippedCase> strippedCases() {
    return {
        {"SmtpNotAnnounced",
         ServerScript().send("220 mx ESMTP\r\n").readLine().send(kEhloPlain).readUntilClosed(), openThenLogIn<SmtpClient>, "EHLO"},
        {"SmtpAnswered454",
         ServerScript().send("220 mx ESMTP\r\n").readLine().send(kEhloTls).expectLine("STARTTLS\r\n")
             .send("454 4.7.0 TLS not available due to local problem\r\n").readUntilClosed(),
         openThenLogIn<SmtpClient>, "EHLO|STARTTLS\r\n"},
        {"Pop3StlsRefused",
         ServerScript().send("+OK ready\r\n").expectLine("STLS\r\n").send("-ERR not now\r\n").readUntilClosed(),
         openThenLogIn<Pop3Client>, "STLS\r\n"},
        {"ImapNotAnnounced",
         imapOffering(" AUTH=PLAIN").readUntilClosed(),
         openThenLogIn<ImapClient>, "1 CAPABILITY\r\n"},
        {"ImapStartTlsRefused",
         imapOffering(" STARTTLS").expectLine("2 STARTTLS\r\n").send("2 NO not today\r\n").readUntilClosed(),
         openThenLogIn<ImapClient>, "1 CAPABILITY\r\n2 STARTTLS\r\n"},
        {"ImapPreauthLeavesNoRoom",
         imapOffering(" STARTTLS", "* PREAUTH welcome\r\n").readUntilClosed(),
         openThenLogIn<ImapClient>, "1 CAPABILITY\r\n"},
        {"UploaderNotAnnounced",
         imapOffering("").readUntilClosed(),
         openThenLogIn<ImapUploader>, "1 CAPABILITY\r\n"},
        {"NntpStartTlsRefused",
         ServerScript().send("200 news ready\r\n").expectLine("STARTTLS\r\n").send("502 no\r\n").readUntilClosed(),
         openThenLogIn<NntpClient>, "STARTTLS\r\n"},
    };
}

class StarttlsStrippedTest : public ::testing::TestWithParam<StrippedCase> {};

// The session ends before any login: kTlsFailed, a reason, and the server saw only the
// commands that led up to the refusal (EHLO carries the host name: only its start is compared).
TEST_P(StarttlsStrippedTest, EndsWithoutSendingCredentials) {
    LoopbackServer server(GetParam().script, quickSteps());
    ASSERT_TRUE(server.listening());
    std::string failure;
    EXPECT_EQ(GetParam().run(server, failure), kTlsFailed);
    EXPECT_FALSE(failure.empty());
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    const std::string received = server.received();
    EXPECT_EQ(received.find("alice"), std::string::npos) << received;
    EXPECT_EQ(received.find("s3cret"), std::string::npos) << received;
    EXPECT_EQ(received.find("AUTH"), std::string::npos) << received;
    const std::string& expected = GetParam().expectedReceived;
    if (expected.starts_with("EHLO")) {
        ASSERT_TRUE(received.starts_with("EHLO ")) << received;
        const std::string rest = expected.substr(std::string("EHLO").size());
        const std::string afterEhlo = received.substr(received.find('\n') + 1);
        EXPECT_EQ(afterEhlo, rest.empty() ? "" : rest.substr(1));
    } else {
        EXPECT_EQ(received, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, StarttlsStrippedTest, ::testing::ValuesIn(strippedCases()),
                         [](const auto& info) { return info.param.name; });

// Direct delivery takes STARTTLS only when it is there: without it, or refused, the session
// goes on in plain text (a mail exchanger may not speak TLS at all).
TEST(OpportunisticStarttls, GoesOnInPlainTextWhenRefused) {
    const ServerScript script = ServerScript()
                                    .send("220 mx ESMTP\r\n")
                                    .readLine()
                                    .send(kEhloTls)
                                    .expectLine("STARTTLS\r\n")
                                    .send("454 4.7.0 TLS not available\r\n")
                                    .expectLine("MAIL FROM:<a@example.test>\r\n")
                                    .send("250 ok\r\n")
                                    .expectLine("QUIT\r\n")
                                    .send("221 bye\r\n");
    LoopbackServer server(script, quickSteps());
    ASSERT_TRUE(server.listening());
    SmtpClient client;
    prepare(client);
    client.tls.mode = TlsSettings::Mode::Opportunistic;
    EXPECT_GT(openOn(client, server), 0);
    EXPECT_FALSE(client.Encrypted());
    client.probe = 1;
    client.SendMessage(Str("a@example.test"), Str(""), Str(""), Str("s"), "", 0, Str(""), Str(""), Str(""), Str(""));
    client.Disconnect();
    expectPlayedThrough(server);
}

}  // namespace
