// TcpClient: service and host texts, connecting (by number, name, IPv4 and IPv6), failures,
// reconnecting, and the machine names used in greetings.
#include "net_test_helpers.h"

#include "platform/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using nettest::connectTo;
using nettest::readLine;
using testsupport::LoopbackServer;
using testsupport::ServerOptions;
using testsupport::ServerScript;
using Clock = std::chrono::steady_clock;

// Waits for the server's script to end before reading its failures, then reports each of them in
// the running test. Call it after the client has closed: a script that ends in readUntilClosed
// does not finish while the connection is open.
void expectScriptDone(LoopbackServer& server) {
    EXPECT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
}

// Service names can only be looked up where this file is readable, and a small system image may
// lack it. The numeric cases do not depend on it.
bool haveServicesDatabase() { return ::access("/etc/services", R_OK) == 0; }

TEST(TcpClientTest, ServicePortOfNumbersNamesAndNothing) {
    struct Case {
        Str service;
        std::uint16_t port;
    };
    // A leading blank is skipped and reading stops at the first character that is no digit, so
    // "8080x" is 8080. Out of range gives 0 and does not wrap: 70000 cut to 16 bits would have
    // been 4464. An empty text and a default Str both give 0.
    const Case cases[] = {
        {"25", 25},  {"110", 110}, {" 143", 143}, {"8080x", 8080}, {"65535", 65535},
        {"", 0},     {Str(), 0},   {"0", 0},      {"70000", 0},    {"-5", 0},
        {"no-such-service-name", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TcpClient::ServicePort(c.service), c.port) << "service \"" << c.service << "\"";
    if (haveServicesDatabase()) {
        EXPECT_EQ(TcpClient::ServicePort("smtp"), 25);
        EXPECT_EQ(TcpClient::ServicePort("pop3"), 110);
    }
}

TEST(TcpClientTest, WhichHostTextsAreDottedAddresses) {
    struct Case {
        const char* host;
        bool dotted;
    };
    const Case cases[] = {
        {"127.0.0.1", true}, {"10.1.2.3", true},  {"1host.example", true}, {"127.1", true},
        {"0.0.0.0", false},  {"localhost", false}, {"::1", false},         {"1::2", false},
        {"", false},         {"mail.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TcpClient::IsDottedAddressText(c.host), c.dotted) << c.host;
}

TEST(TcpClientTest, ResolveNumericAndLocalNames) {
    std::vector<platform::SocketAddress> addresses;
    ASSERT_EQ(TcpClient::Resolve("127.0.0.1", addresses), 1);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].numericHost(), "127.0.0.1");
    // In the short form the last number fills all the remaining bytes, so 127.1 is 127.0.0.1.
    ASSERT_EQ(TcpClient::Resolve("127.1", addresses), 1) << "the short dotted forms of inet_addr";
    EXPECT_EQ(addresses[0].numericHost(), "127.0.0.1");
    ASSERT_EQ(TcpClient::Resolve("::1", addresses), 1);
    // The same vector serves every call, and its first entry is now the IPv6 address: Resolve
    // replaces the earlier results and does not append to them.
    EXPECT_TRUE(addresses[0].isIPv6());
    ASSERT_EQ(TcpClient::Resolve("localhost", addresses), 1);
    EXPECT_FALSE(addresses.empty());
}

TEST(TcpClientTest, ResolveFailsForUnknownHostsWithoutAsking) {
    // A dotted-looking text that is no address is never looked up by name; names under the
    // reserved "invalid" domain never reach a name server.
    for (const char* host : {"1host.example", "999.1.1.1", "no-such-host.invalid", "x.INVALID.", "invalid"}) {
        std::vector<platform::SocketAddress> addresses;
        EXPECT_EQ(TcpClient::Resolve(host, addresses), -11001) << host;
        EXPECT_TRUE(addresses.empty());
    }
}

class ConnectHostTest : public ::testing::TestWithParam<const char*> {};

// Runs one short dialogue for each way of naming the host. The client must keep the host and
// service texts as they were given, while RemotePort holds the number that came of them.
TEST_P(ConnectHostTest, ConnectsAndRecordsHostServiceAndPort) {
    LoopbackServer server(ServerScript().send("220 ready\r\n").expectLine("EHLO me\r\n").send("250 ok\r\n").readUntilClosed());
    TcpClient client(0, '\n');
    client.timeout = 5;
    const Str host = GetParam();
    const Str service = server.portText();
    ASSERT_EQ(client.Connect(host, service), 1);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.RemotePort(), server.port());
    EXPECT_EQ(client.Host(), host);
    EXPECT_EQ(client.Service(), service);
    EXPECT_EQ(readLine(client), "220 ready\r\n");
    EXPECT_EQ(client.SendText("EHLO me\r\n"), 9);
    EXPECT_EQ(readLine(client), "250 ok\r\n");
    // The client has to close before the script is checked, because the server's last step reads
    // until the connection ends.
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_FALSE(client.IsConnected());
    expectScriptDone(server);
}

// Test names may hold only letters, digits and underscores, so the dotted address cannot serve as
// its own name. The first letter is enough to tell the two parameters apart.
INSTANTIATE_TEST_SUITE_P(Hosts, ConnectHostTest, ::testing::Values("127.0.0.1", "localhost"),
                         [](const auto& info) { return std::string(info.param[0] == 'l' ? "ByName" : "Dotted"); });

TEST(TcpClientTest, ConnectsOverIPv6Loopback) {
    if (!LoopbackServer::ipv6Available()) GTEST_SKIP() << "no IPv6 loopback here";
    ServerOptions options;
    options.family = ServerOptions::Family::IPv6;
    LoopbackServer server(ServerScript().expectLine("hello\r\n").send("+OK\r\n").readUntilClosed(), options);
    // Checked before connecting, so that a listener that could not be set up is not mistaken for a
    // fault of the client.
    ASSERT_TRUE(server.listening());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(client.Connect("::1", server.portText()), 1);
    EXPECT_EQ(client.SendText("hello\r\n"), 7);
    EXPECT_EQ(readLine(client), "+OK\r\n");
    client.Close();
    expectScriptDone(server);
}

TEST(TcpClientTest, ConnectFailures) {
    struct Case {
        const char* name;
        Str host;
        Str service;
        int expected;
    };
    // Nothing listens on this port, so the loopback interface refuses the connection at once and
    // the case does not have to wait for the time-out.
    const std::string refused = std::to_string(LoopbackServer::unusedPort());
    // An unknown, empty or dotted-looking host ends in -11001 before any connection is tried. An
    // empty service is not an error in itself: it becomes port 0, and the connect to that port is
    // then refused with -10061.
    const Case cases[] = {
        {"RefusedPort", "127.0.0.1", Str(refused), -10061},
        {"UnknownHost", "no-such-host.invalid", "25", -11001},
        {"EmptyHost", "", "25", -11001},
        {"DottedLookingName", "1host.example", "25", -11001},
        {"EmptyServiceIsPortZero", "127.0.0.1", "", -10061},
    };
    for (const Case& c : cases) {
        TcpClient client(0, '\n');
        client.timeout = 5;
        EXPECT_EQ(client.Connect(c.host, c.service), c.expected) << c.name;
        EXPECT_FALSE(client.IsConnected()) << c.name;
        // A failed connect must leave no descriptor behind, and a client that was never connected
        // records no host. A client with an earlier connection keeps its old texts, as
        // FailedConnectLeavesTheObjectClosedWithItsPreviousTexts shows.
        EXPECT_EQ(client.SocketDescriptor(), -1) << c.name;
        EXPECT_EQ(client.Host(), "") << c.name;
    }
}

// Counts Disconnect calls and says goodbye first, as the protocol classes do.
class PoliteClient : public TcpClient {
public:
    PoliteClient() : TcpClient(0, '\n') {}
    // QUIT has to go out before the base class closes the socket. Connect must reach this override
    // through the virtual call; closing the socket directly would leave the count at 0 and the
    // server without its QUIT.
    int Disconnect() override {
        ++disconnects;
        SendText("QUIT\r\n");
        return TcpClient::Disconnect();
    }
    int disconnects = 0;
};

TEST(TcpClientTest, ConnectOnAConnectedObjectDisconnectsFirst) {
    LoopbackServer first(ServerScript().expectLine("QUIT\r\n").readUntilClosed());
    LoopbackServer second(ServerScript().expectLine("QUIT\r\n").readUntilClosed());
    PoliteClient client;
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, first), 1);
    EXPECT_EQ(client.disconnects, 0);
    // Connecting again while still connected runs the override once for the old connection, then
    // records the port of the new one.
    ASSERT_EQ(connectTo(client, second), 1);
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_EQ(client.RemotePort(), second.port());
    // Waiting for the first script to end makes sure that everything sent to it has arrived before
    // received() is compared.
    expectScriptDone(first);
    EXPECT_EQ(first.received(), "QUIT\r\n");
    client.Disconnect();
    expectScriptDone(second);
}

TEST(TcpClientTest, FailedConnectLeavesTheObjectClosedWithItsPreviousTexts) {
    LoopbackServer server(ServerScript().readUntilClosed());
    PoliteClient client;
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    const std::string refused = std::to_string(LoopbackServer::unusedPort());
    // The old connection is ended before the new one is tried, so a refused connect does not fall
    // back to it. The count stays at 1: the failure itself causes no second Disconnect.
    EXPECT_EQ(client.Connect("127.0.0.1", Str(refused)), -10061);
    EXPECT_EQ(client.disconnects, 1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Host(), "127.0.0.1");
    EXPECT_EQ(client.Service(), Str(server.portText()));
    expectScriptDone(server);
}

// A listener whose accept queue is full drops new handshakes, so a connect can only end by
// our time-out: the loopback stand-in for an unreachable host.
TEST(TcpClientTest, ConnectGivesUpAfterTheTimeOut) {
    // A bare listener that never accepts; LoopbackServer would take the connections and empty the
    // queue.
    testsupport::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    // The address was bound with port 0, so the system chose the port and getsockname has to
    // report it. The size must hold the room available before the call.
    socklen_t size = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
    const Str port = std::to_string(ntohs(address.sin_port));

    // The vector holds the connected clients until the test ends. The first filler that fails to
    // connect within its second shows that the queue is full, and the loop stops there.
    std::vector<std::unique_ptr<TcpClient>> fillers;  // occupy the accept queue
    for (int i = 0; i < 4; ++i) {
        auto filler = std::make_unique<TcpClient>(0, '\n');
        filler->timeout = 1;
        if (filler->Connect("127.0.0.1", port) != 1) break;
        fillers.push_back(std::move(filler));
    }
    // Four successes mean the queue never filled, so the connect below would succeed as well and
    // could not show the time-out.
    if (fillers.size() == 4) GTEST_SKIP() << "this system accepts handshakes past the backlog";
    TcpClient client(0, '\n');
    client.timeout = 1;
    auto start = Clock::now();
    EXPECT_EQ(client.Connect("127.0.0.1", port), -10060);
    // The lower bound shows that the client really waited and did not fail early. It lies 100 ms
    // under the time-out of one second to allow for timer rounding.
    EXPECT_GE(Clock::now() - start, 900ms);
    EXPECT_FALSE(client.IsConnected());
}

TEST(TcpClientTest, RawIcmpSocketConnectsWhenPrivileged) {
    TcpClient client(Connection::kRaw | Connection::kDatagram | Connection::kProtocolIcmp, '\n');
    client.timeout = 1;
    int result = client.Connect("127.0.0.1", "0");
    // Opening a raw socket usually needs special rights. These three results mean that the system
    // does not allow or offer one and skip the test; any other failure still counts.
    if (result == -10013 || result == -10043 || result == -10044) GTEST_SKIP() << "raw sockets not allowed here: " << result;
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(client.IsConnected());
}

TEST(TcpClientTest, MachineNamesForGreetings) {
    const Str machine = Connection::HostName();
    EXPECT_FALSE(machine.empty());
    TcpClient idle(0, '\n');
    // A client that has not connected has no local address to look up, so it falls back to the
    // same name that HostName gives.
    EXPECT_EQ(idle.LocalHostName(), machine) << "without a socket the machine's name is used";

    LoopbackServer server(ServerScript().readUntilClosed());
    TcpClient client(0, '\n');
    ASSERT_EQ(connectTo(client, server), 1);
    // 127.0.0.1 has a name in the hosts file; whatever it is, a greeting needs one.
    EXPECT_FALSE(client.LocalHostName().empty());
    client.Close();
    expectScriptDone(server);
}

}  // namespace
