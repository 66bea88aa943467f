// What the TLS layer decides without a peer: the fingerprint forms it takes, and that it never
// starts TLS over bytes that came before the handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/tcp_client.h"
#include "net/tls_transport.h"
#include "support/loopback_server.h"

namespace {

TEST(TlsFingerprint, TakesTheUsualSpellings) {
    // 64 hex digits are the 32 bytes of a SHA-256 digest. Lower case without separators is the
    // normal form that each accepted spelling is brought to.
    const std::string hex(64, 'a');
    std::string colons;
    // Builds 32 pairs with a colon between them, 95 characters in capitals, as certificate tools
    // commonly print a fingerprint.
    for (int i = 0; i < 32; ++i) colons += (i ? ":" : "") + std::string("AA");
    EXPECT_EQ(NormalizedFingerprint(hex), hex);
    EXPECT_EQ(NormalizedFingerprint(colons), hex);
    EXPECT_EQ(NormalizedFingerprint("SHA256:" + colons), hex);
    EXPECT_EQ(NormalizedFingerprint("sha256:" + hex), hex);
    EXPECT_EQ(NormalizedFingerprint(" " + hex + " "), hex);
}

// An empty result means refusal. The length must be exactly 64 digits, so 40 and 66 fail, and the
// text ending in "g" has the right length but is not all hex.
TEST(TlsFingerprint, RefusesWhatIsNoSha256) {
    EXPECT_EQ(NormalizedFingerprint(""), "");
    EXPECT_EQ(NormalizedFingerprint(std::string(40, 'a')), "");  // SHA-1 length
    EXPECT_EQ(NormalizedFingerprint(std::string(63, 'a') + "g"), "");
    EXPECT_EQ(NormalizedFingerprint(std::string(66, 'a')), "");
}

TEST(TlsStart, RefusesAConnectionThatIsNotConnected) {
    // This connection has no socket, so the refusal must come before any handshake, with an error
    // text for the caller to show.
    Connection connection(0, '\n');
    TlsOutcome outcome;
    TlsSettings settings;
    settings.mode = TlsSettings::Mode::Implicit;
    EXPECT_EQ(StartClientTls(connection, "localhost", settings, outcome), kTlsFailed);
    EXPECT_FALSE(outcome.error.empty());
}

}  // namespace

namespace {

// Bytes the server sent in plain text behind a line: they would pass for protected data.
TEST(TlsStart, RefusesWhileUnprotectedBytesAreBuffered) {
    if (!TlsAvailable()) GTEST_SKIP() << "built without OpenSSL";
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    // Both lines go out in one send, so the second one reaches the client before any handshake
    // could start.
    testsupport::LoopbackServer server(testsupport::ServerScript().send("220 go\r\nforged\r\n").readUntilClosed(), options);
    ASSERT_TRUE(server.listening());
    TcpClient client(0, '\n');
    client.timeout = 3;
    ASSERT_EQ(client.Connect(Str(server.host()), Str(server.portText())), 1);
    char line[64];
    ASSERT_GT(client.ReadLine(line, sizeof line), 0);
    // ReadLine may have received the first line alone. Each round waits up to a second for more
    // and peeks, which brings bytes into the buffer without taking them out.
    while (client.BufferedCount() == 0 && client.WaitReadable(1, 0) > 0) {
        char byte;
        if (client.PeekByte(byte) <= 0) break;
    }
    // Without buffered bytes the refusal below would have some other cause and prove nothing about
    // this rule.
    ASSERT_GT(client.BufferedCount(), 0);
    TlsOutcome outcome;
    TlsSettings settings;
    settings.mode = TlsSettings::Mode::StartTls;
    EXPECT_EQ(StartClientTls(client, "localhost", settings, outcome), kTlsFailed);
    EXPECT_NE(outcome.error.find("before the handshake"), std::string::npos) << outcome.error;
    // The connection is closed on refusal, so a caller that overlooks the result cannot carry on
    // in plain text.
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
