// Opening a POP3 session: the greeting, an application firewall's lines before it, and greetings
// that are not a session (negative, odd, missing). A failed Open leaves the client unconnected.
#include "protocol/pop3_fixture.h"

#include <string>

namespace pop3test {
namespace {

using testsupport::ServerScript;

const std::string kFirewall = "connect pop.example.test 110";

struct GreetingCase {
    std::string name;
    std::string serverFirst;  // what the server sends when the client has connected
    bool withFirewall;        // the client has a firewall command to send
    bool silent;              // the server then waits for the client to close (else it closes)
    int result;               // of Open
};

std::string manyLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "firewall says " + std::to_string(i) + "\r\n";
    return lines;
}

class Pop3GreetingTest : public Pop3Test, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(Pop3GreetingTest, OpenReturnsTheServersStatus) {
    const GreetingCase& c = GetParam();
    ServerScript script;
    std::string expected;
    if (c.withFirewall) {
        script.expectLine(kFirewall + "\r\n");
        expected += kFirewall + "\r\n";
    }
    if (!c.serverFirst.empty()) script.send(c.serverFirst);
    const bool session = c.result > 0;
    if (session) {
        script.expectLine("QUIT\r\n").send("+OK bye\r\n");
        expected += "QUIT\r\n";
    } else if (c.silent) {
        script.staySilent();
    }
    startScript(script, expected);
    client_.timeout = 1;
    if (c.withFirewall) client_.firewallCommand = Str(kFirewall);
    EXPECT_EQ(open(), c.result);
    EXPECT_EQ(client_.IsConnected(), session);
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Greetings, Pop3GreetingTest,
    ::testing::Values(
        GreetingCase{"Positive", kGreeting, false, false, 1},
        GreetingCase{"FirewallLinesBeforeTheServer", "Firewall 1.0 ready\r\nConnecting...\r\n" + kGreeting, true, false, 1},
        GreetingCase{"FirewallLinesThenNegative", "Firewall 1.0 ready\r\n-ERR no service\r\n", true, false, -1},
        GreetingCase{"FirewallThatNeverStops", manyLines(Pop3Client::kMaxFirewallLines + 5), true, true, 0},
        GreetingCase{"OddLineWithoutFirewall", "Welcome!\r\n" + kGreeting, false, false, 0},
        GreetingCase{"Negative", "-ERR too many connections\r\n", false, false, -1},
        GreetingCase{"ClosedAtOnce", "", false, false, 0},
        GreetingCase{"Silent", "", false, true, -1},
        GreetingCase{"OverlongGreeting", "+OK " + std::string(3000, 'x') + "\r\n", false, false, 1}),
    [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

TEST_F(Pop3Test, NegativeGreetingStaysForLastResponse) {
    startScript(ServerScript().send("-ERR go away\r\n"), "");
    EXPECT_EQ(open(), -1);
    EXPECT_STREQ(client_.LastResponse(), "-ERR go away\r\n");
    finish();
}

// The rest of a greeting longer than the response buffer is dropped, never read as the next
// status: the USER answer is the server's answer to USER.
TEST_F(Pop3Test, OverlongLineDoesNotPutTheDialogueOutOfStep) {
    start(Dialogue{{"USER " + kUser + "\r\n", "-ERR unknown user " + std::string(2000, 'u') + "\r\n"}, quit()},
          "+OK " + std::string(5000, 'g') + "\r\n");
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(std::string(client_.LastResponse()).substr(0, 17), "-ERR unknown user");
    EXPECT_LT(std::string(client_.LastResponse()).size(), Mailbox::kResponseBufferSize);
    finish();
}

TEST(Pop3OpenTest, RefusedConnectionIsNegativeAndUnconnected) {
    Pop3Client client;
    client.timeout = 3;
    const std::string port = std::to_string(testsupport::LoopbackServer::unusedPort());
    EXPECT_LT(client.Open(Str("127.0.0.1"), Str(port), Str(""), 0), 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Login(Str(kUser), Str(kPassword)), -1);
    EXPECT_EQ(client.Retrieve(1), -1);
    EXPECT_EQ(client.DeleteMessage(1), -1);
}

TEST(Pop3OpenTest, EmptyPortMeansPort110) {
    Pop3Client client;
    client.timeout = 3;
    client.Open(Str("127.0.0.1"), Str(""), Str(""), 0);
    EXPECT_EQ(client.port, "110");
    client.Disconnect();
}

}  // namespace
}  // namespace pop3test
