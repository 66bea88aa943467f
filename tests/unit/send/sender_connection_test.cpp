// Sender's connection handling against scripted loopback servers: the host list, the firewall
// text, the classification of reply lines, the status text, QUIT on Disconnect and the echo.
#include <gtest/gtest.h>

#include <string>

#include "send/sender.h"
#include "support/loopback_server.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerScript;

// Plays a real Sender against a loopback server that follows a script, step by step, with only
// Login replaced by a fixed success; writing and reply reading stay Sender's own. A test builds
// the script, checks that the server listens, calls Open and compares its result with Status,
// which holds the reply line. Where the script ends in readUntilClosed, the Sender must close or
// disconnect before waitFinished is asked, as that step lasts until the connection ends.
class PlainSender : public Sender {
public:
    int Login(const Str&, const Str&) override { return 1; }
};

// The value in expected is what Open returns for the greeting: 1 for a first character of 1 to 3,
// -1 for the tested 4 and 9, and 0 for a line that starts with a letter.
struct ReplyCase {
    const char* name;
    std::string greeting;
    int expected;
    std::string status;
};

class GreetingReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(GreetingReply, IsClassifiedByItsFirstCharacter) {
    const ReplyCase& c = GetParam();
    LoopbackServer server(ServerScript().send(c.greeting).readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    EXPECT_EQ(sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0), c.expected);
    EXPECT_EQ(sender.Status(), c.status);
    sender.Close();
    EXPECT_TRUE(server.waitFinished());
}

// Status keeps the line end of a short reply. The long line is cut to kStatusMax characters, "220
// " plus kStatusMax - 4 of the x's, which drops its CR LF but leaves the result at 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, GreetingReply,
    ::testing::Values(ReplyCase{"positive", "220 ready\r\n", 1, "220 ready\r\n"},
                      ReplyCase{"positive_one", "199 x\r\n", 1, "199 x\r\n"},
                      ReplyCase{"positive_three", "354 go\r\n", 1, "354 go\r\n"},
                      ReplyCase{"negative_four", "421 busy\r\n", -1, "421 busy\r\n"},
                      ReplyCase{"negative_nine", "999 odd\r\n", -1, "999 odd\r\n"},
                      ReplyCase{"not_a_number", "hello there\r\n", 0, "hello there\r\n"},
                      ReplyCase{"long_line_cut", "220 " + std::string(2000, 'x') + "\r\n", 1,
                                "220 " + std::string(Sender::kStatusMax - 4, 'x')}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A close without a reply gives the same 0 as an unreadable greeting; the empty status tells the
// two apart.
TEST(SenderOpen, PeerClosingWithoutAReplyGivesZero) {
    LoopbackServer server(ServerScript().close());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    EXPECT_EQ(sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 0);
    EXPECT_EQ(sender.Status(), "");
}

// The blank entry between the commas is skipped. Afterwards Host names the one that answered,
// while hosts keeps the whole list as given.
TEST(SenderOpen, TriesEachHostOfTheListUntilOneAnswers) {
    LoopbackServer server(ServerScript().send("220 here\r\n").readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    // Nobody listens at 127.0.0.2 on that port: refused, then the next host of the list.
    EXPECT_EQ(sender.Open(Str("127.0.0.2, ,127.0.0.1"), Str(server.portText()), nullptr, 0), 1);
    EXPECT_EQ(sender.Host(), "127.0.0.1");
    EXPECT_EQ(sender.hosts, "127.0.0.2, ,127.0.0.1");
    sender.Close();
}

// Spaces separate hosts as commas do. On Windows sockets -10061 means connection refused, and it
// comes back as the result once both entries have failed. An empty list must also give a negative
// value, not the 0 of a missing reply.
TEST(SenderOpen, EveryHostFailingGivesTheLastError) {
    PlainSender sender;
    const std::string port = std::to_string(LoopbackServer::unusedPort());
    EXPECT_EQ(sender.Open(Str("127.0.0.1 127.0.0.1"), Str(port), nullptr, 0), -10061);
    EXPECT_FALSE(sender.IsConnected());
    EXPECT_LT(sender.Open(Str(""), Str(port), nullptr, 0), 0);
}

// The script holds its greeting back until the proxy line has come, so an Open that read first
// would wait for a reply not yet sent.
TEST(SenderOpen, FirewallTextGoesBeforeTheGreetingIsRead) {
    LoopbackServer server(ServerScript().expectLine("proxy smtp.example.org\r\n").send("220 ok\r\n").readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    sender.firewallText = "proxy smtp.example.org\r\n";
    EXPECT_EQ(sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 1);
    sender.Close();
    EXPECT_TRUE(server.waitFinished());
    // The streamed text is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(server.failures().empty()) << server.failures().front();
}

TEST(SenderDisconnect, SaysQuitAndReadsTheReply) {
    LoopbackServer server(ServerScript().send("220 ok\r\n").expectLine("QUIT\r\n").send("221 bye\r\n").readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    // Set before Open, so that the greeting is echoed too. The captured text then shows both
    // directions in order: greeting, QUIT, reply.
    sender.verbose = 1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 1);
    sender.Disconnect();
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sender.IsConnected());
    // The 221 line was read, as the echo shows, but Disconnect leaves the status empty.
    EXPECT_EQ(sender.Status(), "");
    EXPECT_EQ(shown, "220 ok\r\nQUIT\r\n221 bye\r\n");
    EXPECT_TRUE(server.waitFinished());
    EXPECT_TRUE(server.failures().empty()) << server.failures().front();
    EXPECT_EQ(server.received(), "QUIT\r\n");
}

// The escape byte 0x1b is shown as '?', so the terminal does not take "[2J" as a command to clear
// the screen. The printable rest and the CR LF pass unchanged.
TEST(SenderDisconnect, EchoOfAPeerLineHidesControlCharacters) {
    LoopbackServer server(ServerScript().send("220 a\x1b[2Jb\r\n").readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    sender.verbose = 1;
    ::testing::internal::CaptureStdout();
    sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown, "220 a?[2Jb\r\n");
    sender.Close();
}

// The server answers at the first CR LF, '.', CR LF it sees. The body holds a lone dot line, so
// without the doubling the reply would come after "one" and the search below would fail.
TEST(SenderMessage, WholeMessageOverTheConnectionEndsWithTheReply) {
    LoopbackServer server(ServerScript().send("220 ok\r\n").readUntil("\r\n.\r\n").send("250 queued\r\n").readUntilClosed());
    ASSERT_TRUE(server.listening());
    PlainSender sender;
    ASSERT_EQ(sender.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 1);
    const std::string body = "one\n.\ntwo\n";
    sender.quotedPrintable = 0;
    // The length 10 must match the body: 4 + 2 + 4 bytes.
    EXPECT_EQ(sender.SendMessage("a@x.org", "", "b@y.org", "S", body.data(), 10, "", "", "", ""), 1);
    EXPECT_EQ(sender.Status(), "250 queued\r\n");
    sender.Close();
    // Waits for the script to end first, so that received holds the whole message.
    ASSERT_TRUE(server.waitFinished());
    const std::string got = server.received();
    EXPECT_NE(got.find("\r\n\r\none\r\n..\r\ntwo\r\n\r\n\r\n.\r\n"), std::string::npos) << got;
}

}  // namespace
