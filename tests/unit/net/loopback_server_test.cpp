// The scripted loopback server itself: the protocol tests rely on it recording exactly what a
// client sent and reporting every expectation that was not met.
#include "net_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using nettest::connectTo;
using nettest::readLine;
using testsupport::LoopbackServer;
using testsupport::ServerOptions;
using testsupport::ServerScript;

// Takes a client through a mail-like dialogue in which each reply depends on the server having
// read the right bytes before it.
TEST(LoopbackServerTest, PlaysTheScriptAndRecordsEveryByte) {
    LoopbackServer server(ServerScript()
                              .send("220 hi\r\n")
                              .expectLine("HELO a\r\n")
                              .send("250 ok\r\n")
                              .readLine()
                              .readUntil("\r\n.\r\n")
                              .send("250 queued\r\n")
                              .close());
    ASSERT_TRUE(server.listening());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readLine(client), "220 hi\r\n");
    client.SendText("HELO a\r\n");
    EXPECT_EQ(readLine(client), "250 ok\r\n");
    // Two steps consume this text: readLine takes "DATA\r\n" and readUntil the rest, up to and
    // including the line with the single dot. As it is sent in one go, the server must keep what
    // readLine did not use.
    const std::string rest = "DATA\r\nline 1\r\nline 2\r\n.\r\n";
    client.SendText(rest);
    EXPECT_EQ(readLine(client), "250 queued\r\n");
    EXPECT_EQ(readLine(client), "<0>");
    EXPECT_TRUE(server.waitFinished());
    EXPECT_TRUE(server.failures().empty());
    // The bytes taken by expectLine, readLine and readUntil are all recorded, in the order they
    // were sent.
    EXPECT_EQ(server.received(), "HELO a\r\n" + rest);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(LoopbackServerTest, ReportsAWrongLineAndEndsTheConnection) {
    LoopbackServer server(ServerScript().expectLine("QUIT\r\n").send("221 bye\r\n"));
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    client.SendText("QUIT now\r\n");
    // The reply "221 bye" must not be sent after the mismatch; the client sees the connection
    // close instead.
    EXPECT_EQ(readLine(client), "<0>") << "the script stops at the mismatch";
    EXPECT_TRUE(server.waitFinished());
    ASSERT_EQ(server.failures().size(), 1u);
    // Connections and steps are numbered from 0, and line ends are written as escapes so that the
    // message stays on one line.
    EXPECT_EQ(server.failures()[0],
              "connection 0 step 0: expected line \"QUIT\\r\\n\", got \"QUIT now\\r\\n\"");
}

TEST(LoopbackServerTest, ReportsAClientThatClosesBeforeTheExpectedLine) {
    LoopbackServer server(ServerScript().expectLine("QUIT\r\n"));
    {
        TcpClient client(0, '\n');
        ASSERT_EQ(connectTo(client, server), 1);
        // There is no line end, so the step is still waiting when the end of the block destroys
        // the client.
        client.SendText("QU");
    }
    EXPECT_TRUE(server.waitFinished());
    ASSERT_EQ(server.failures().size(), 1u);
    EXPECT_NE(server.failures()[0].find("the client closed after \"QU\""), std::string::npos) << server.failures()[0];
}

TEST(LoopbackServerTest, ReportsAClientThatSendsNothingInTime) {
    ServerOptions options;
    // The client stays connected and sends nothing, so only this limit can end the readLine step.
    options.stepTimeout = 200ms;
    LoopbackServer server(ServerScript().readLine(), options);
    TcpClient client(0, '\n');
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_TRUE(server.waitFinished());
    ASSERT_EQ(server.failures().size(), 1u);
    EXPECT_NE(server.failures()[0].find("nothing came in time"), std::string::npos) << server.failures()[0];
}

TEST(LoopbackServerTest, OneScriptPerConnectionInOrder) {
    LoopbackServer server({ServerScript().send("first\r\n").readUntilClosed(),
                           ServerScript().send("second\r\n").expectLine("again\r\n").readUntilClosed()});
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readLine(client), "first\r\n");
    // Connecting again has to end the first connection, since the first script waits for its
    // client to close.
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readLine(client), "second\r\n");
    client.SendText("again\r\n");
    client.Close();
    EXPECT_TRUE(server.waitFinished());
    EXPECT_TRUE(server.failures().empty());
    EXPECT_EQ(server.connectionsAccepted(), 2);
    // The index selects the connection, so what the second one received does not appear under the
    // first.
    EXPECT_EQ(server.received(0), "");
    EXPECT_EQ(server.received(1), "again\r\n");
}

TEST(LoopbackServerTest, StopsASilentScriptWhenDestroyed) {
    auto server = std::make_unique<LoopbackServer>(ServerScript().staySilent());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, *server), 1);
    // A silent script does not end by itself, so the wait must run out and return false.
    EXPECT_FALSE(server->waitFinished(100ms));
    server.reset();  // must not hang
    // A connection left open would give "<-1>" after the client's five seconds instead.
    EXPECT_EQ(readLine(client), "<0>") << "the client sees the connection end";
}

TEST(LoopbackServerTest, UnusedPortRefusesConnections) {
    TcpClient client(0, '\n');
    // 10061 is the code for a refused connection; Connect returns it negated.
    EXPECT_EQ(client.Connect("127.0.0.1", Str(std::to_string(LoopbackServer::unusedPort()))), -10061);
}

}  // namespace
