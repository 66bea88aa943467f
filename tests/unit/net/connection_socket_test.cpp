// Connection over real loopback sockets: segments, lines, time-outs, closes and resets, large
// sends, the non-blocking and datagram flags.
#include "net_test_helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>

namespace {

using namespace std::chrono_literals;
using nettest::connectTo;
using nettest::countCalls;
using nettest::readBytes;
using nettest::readLine;
using nettest::waitForBytes;
using testsupport::LoopbackServer;
using testsupport::ServerOptions;
using testsupport::ServerScript;
using Clock = std::chrono::steady_clock;

// Fails the test if the script does not finish, and turns each recorded server failure into its
// own non-fatal one, so all of them are shown. A script ending in readUntilClosed finishes only
// once the client has closed, so such tests call Close or destroy the client first.
void expectScriptDone(LoopbackServer& server) {
    EXPECT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
}

TEST(ConnectionSocketTest, ReplySplitOverSegmentsIsAssembledByReadLine) {
    // The middle segment carries the end of the first line and the start of the second. ReadLine
    // therefore has to join "250-first pa" with "rt\r\n" and keep "250 sec" for the next call. The
    // pauses keep the pieces from arriving together.
    LoopbackServer server(ServerScript()
                              .send("250-first pa")
                              .pause(50ms)
                              .send("rt\r\n250 sec")
                              .pause(50ms)
                              .send("ond\r\n")
                              .readUntilClosed());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readLine(client), "250-first part\r\n");
    EXPECT_EQ(readLine(client), "250 second\r\n");
    client.Close();
    expectScriptDone(server);
}

TEST(ConnectionSocketTest, TwoLinesOfOneSegmentNeedOneReceive) {
    LoopbackServer server(ServerScript().send("+OK one\r\n+OK two\r\n").staySilent());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    // Both lines are 9 bytes long. Peeking until all 18 bytes are there consumes nothing and makes
    // sure that one receive can fetch both; otherwise a second receive could be legitimate and the
    // count below would fail.
    ASSERT_TRUE(waitForBytes(client, 18));
    // The counter wraps the transport that Connect has set up, so it can only be installed after
    // connecting.
    auto& counting = countCalls(client);
    EXPECT_EQ(readLine(client), "+OK one\r\n");
    EXPECT_EQ(readLine(client), "+OK two\r\n");
    EXPECT_EQ(counting.receives, 1);
}

TEST(ConnectionSocketTest, WaitReadableIsImmediateWhileALineIsBuffered) {
    LoopbackServer server(ServerScript().send("one\r\ntwo\r\n").staySilent());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    ASSERT_TRUE(waitForBytes(client, 10));
    EXPECT_EQ(readLine(client), "one\r\n");
    // By now the receive for "one" has also brought in "two\r\n", which sits in the connection's
    // own buffer. The check relies on that buffer outliving the exchange of the transport.
    auto& counting = countCalls(client);
    EXPECT_EQ(client.WaitReadable(5, 0), 1);
    EXPECT_EQ(counting.readableWaits, 0) << "the socket was asked although a line was buffered";
    EXPECT_EQ(readLine(client), "two\r\n");
    // The wait is 0 seconds plus 100,000 microseconds, a tenth of a second, and the server stays
    // silent for all of it.
    EXPECT_EQ(client.WaitReadable(0, 100'000), 0) << "nothing left anywhere: a time-out";
}

TEST(ConnectionSocketTest, ReadReturnsWhatOneReceiveBrings) {
    // The server holds "world" back until it has read "go\n", so the first read cannot pick up
    // both words. Each read asks for 100 bytes and must return with 5 instead of waiting for more.
    LoopbackServer server(ServerScript().send("hello").expectLine("go\n").send("world").readUntilClosed());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readBytes(client, 100), "hello");
    EXPECT_EQ(client.SendText("go\n"), 3);
    EXPECT_EQ(readBytes(client, 100), "world");
    client.Close();
    expectScriptDone(server);
}

// One operation tried against a server that has stopped talking, with the result it must give.
struct SilentCase {
    const char* name;
    std::string sentFirst;  // what the server says before falling silent
    std::function<int(TcpClient&)> operation;
    // Zero or -1 depending on the operation, so a caller cannot treat a time-out the same way
    // everywhere.
    int expected;
    bool waits;  // the operation waits out the time-out
};

class SilentServerTest : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentServerTest, TimeOutResult) {
    const SilentCase& c = GetParam();
    LoopbackServer server(ServerScript().send(c.sentFirst).staySilent());
    TcpClient client(0, '\n');
    client.timeout = 1;
    ASSERT_EQ(connectTo(client, server), 1);
    if (!c.sentFirst.empty()) {
        // The partial line must have arrived before the operation starts, so that ReadLine times
        // out in the middle of a line and not in front of it.
        ASSERT_TRUE(waitForBytes(client, static_cast<int>(c.sentFirst.size())));
    }
    auto start = Clock::now();
    EXPECT_EQ(c.operation(client), c.expected);
    if (c.waits) {
        // The time-out is one second; the 100 ms of slack absorbs clock and timer rounding.
        EXPECT_GE(Clock::now() - start, 900ms) << "returned before the time-out";
    }
    EXPECT_TRUE(client.IsConnected()) << "a time-out does not close the connection";
}

// ReadLine and PeekByte report a time-out as -1, even with part of a line received, while Read
// reports it as 0. Peek also gives 0 but is not expected to wait, so its case skips the duration
// check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentServerTest,
    ::testing::Values(
        SilentCase{"ReadLine", "", [](TcpClient& c) { char b[64]; return c.ReadLine(b, 64); }, -1, true},
        SilentCase{"ReadLineAfterPartialLine", "partial",
                   [](TcpClient& c) { char b[64]; return c.ReadLine(b, 64); }, -1, true},
        SilentCase{"PeekByte", "", [](TcpClient& c) { char b; return c.PeekByte(b); }, -1, true},
        SilentCase{"Read", "", [](TcpClient& c) { char b[64]; return c.Read(b, 64); }, 0, true},
        SilentCase{"Peek", "", [](TcpClient& c) { char b[64]; return c.Peek(b, 64); }, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionSocketTest, PeerCloseGivesZeroAndPeekGivesReset) {
    LoopbackServer server(ServerScript().send("bye\r\n").close());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(readLine(client), "bye\r\n");
    // The helpers write a result of zero or less in angle brackets, so "<0>" means that ReadLine
    // returned 0, here for the closed peer.
    EXPECT_EQ(readLine(client), "<0>");
    EXPECT_EQ(readBytes(client, 10), "<0>");
    char byte;
    EXPECT_EQ(client.PeekByte(byte), 0);
    char peeked[4];
    // Peek already answers 0 when nothing has arrived yet, as the silent server cases show, so it
    // needs a different result for a closed peer: the connection reset code, although the peer
    // closed in the normal way.
    EXPECT_EQ(client.Peek(peeked, 4), -10054);
    expectScriptDone(server);
}

TEST(ConnectionSocketTest, ResetSurfacesAsConnectionResetOnReadAndSend) {
    // The server resets only after it has read the client's line, so the first send succeeds and
    // the reset is met by the read that follows.
    LoopbackServer server(ServerScript().expectLine("hi\r\n").reset());
    TcpClient client(0, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    EXPECT_EQ(client.SendText("hi\r\n"), 4);
    EXPECT_EQ(readLine(client), "<-10054>");
    // Writing to a reset connection must fail with a code, not kill the process with SIGPIPE.
    EXPECT_EQ(client.SendText("more\r\n"), -10054);
    expectScriptDone(server);
}

class LargeSendTest : public ::testing::TestWithParam<int> {};

// Far larger than the socket buffers: Send must go on through many partial sends while the
// server drains slowly.
TEST_P(LargeSendTest, CompletesAgainstASlowReader) {
    constexpr std::size_t kSize = 8 << 20;
    std::string payload(kSize, '\0');
    // The letters step by 7 and shift by one more every 4096 bytes, so neighbouring blocks differ
    // and a lost or swapped block shows up. Index 0 gives 'a' and index 1 gives 'h'; index 4096
    // gives (28672 + 1) % 26 = 21, a 'v', where the unshifted pattern would have 'u'.
    for (std::size_t i = 0; i < kSize; ++i) payload[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    ServerOptions options;
    options.receiveBufferBytes = 64 * 1024;
    // During the first 100 ms the server reads nothing, so the buffers fill up and Send has to
    // wait for room at least once.
    LoopbackServer server(ServerScript().pause(100ms).readBytes(kSize, 256 * 1024, 1ms).readUntilClosed(), options);
    TcpClient client(0, '\n');
    client.timeout = GetParam();
    ASSERT_EQ(connectTo(client, server), 1);
    auto& counting = countCalls(client);
    EXPECT_EQ(client.Send(payload.data(), static_cast<int>(kSize)), static_cast<int>(kSize));
    EXPECT_GT(counting.sends, 1);
    EXPECT_GE(counting.writableWaits, 1);
    client.Close();
    expectScriptDone(server);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 8 MiB; the
    // received size is reported instead.
    EXPECT_TRUE(server.received() == payload) << "received " << server.received().size() << " bytes";
}

// A time-out of -1 means no limit. It gets a name of its own because a test name may not contain a
// minus sign.
INSTANTIATE_TEST_SUITE_P(TimeOuts, LargeSendTest, ::testing::Values(-1, 5),
                         [](const auto& info) { return info.param < 0 ? std::string("NoLimit") : "Seconds" + std::to_string(info.param); });

TEST(ConnectionSocketTest, SendTimesOutWhenThePeerNeverReads) {
    ServerOptions options;
    options.receiveBufferBytes = 64 * 1024;
    // The pause is far longer than the client's one-second time-out, so Send has to give up first.
    LoopbackServer server(ServerScript().pause(60s), options);  // reads nothing; stopped at the end
    TcpClient client(0, '\n');
    client.timeout = 1;
    ASSERT_EQ(connectTo(client, server), 1);
    // 32 MiB is far more than the 64 KiB receive buffer asked for, so Send cannot finish by
    // handing everything to the system. It returns -1 and not the number of bytes that did go out.
    std::string payload(32 << 20, 'x');
    EXPECT_EQ(client.Send(payload.data(), static_cast<int>(payload.size())), -1);
}

TEST(ConnectionSocketTest, NonBlockingFlagNeverWaits) {
    LoopbackServer server(ServerScript().expectLine("go\n").send("data\n").readUntilClosed());
    TcpClient client(Connection::kNonBlocking, '\n');
    client.timeout = 5;
    ASSERT_EQ(connectTo(client, server), 1);
    auto& counting = countCalls(client);
    // The code for "would block". The time-out of 5 seconds set above must have no effect on this
    // connection.
    EXPECT_EQ(readLine(client), "<-10035>");
    // With nothing to read, Read and PeekByte give the same 0 as for a closed peer; only ReadLine
    // tells the two apart here.
    EXPECT_EQ(readBytes(client, 8), "<0>");
    char byte;
    EXPECT_EQ(client.PeekByte(byte), 0);
    EXPECT_EQ(counting.readableWaits, 0) << "a non-blocking connection waited";
    EXPECT_EQ(client.SendText("go\n"), 3);
    // An explicit WaitReadable does wait, even on a non-blocking connection. It is needed because
    // "data\n" is sent only after the server has read "go\n", and it comes after the check above
    // because it would raise that count.
    EXPECT_EQ(client.WaitReadable(5, 0), 1);
    EXPECT_EQ(readLine(client), "data\n");
    client.Close();
    expectScriptDone(server);
}

// Close is never called: the script can finish only if the destructor at the end of the inner
// block ends the connection.
TEST(ConnectionSocketTest, DestroyingAConnectedClientClosesTheConnection) {
    LoopbackServer server(ServerScript().readUntilClosed());
    {
        TcpClient client(0, '\n');
        ASSERT_EQ(connectTo(client, server), 1);
    }
    expectScriptDone(server);
}

// A UDP peer on the loopback address, enough to answer one client.
class UdpPeer {
public:
    UdpPeer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The port was left at 0 for bind, which lets the system choose a free one; getsockname
        // then tells which it was.
        socklen_t size = sizeof address;
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return port_; }
    // The next datagram (remembering its sender), or "" after five seconds.
    std::string receive() {
        pollfd entry{socket_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0) return {};
        char buffer[2048];
        // recvfrom reads this as the room available and overwrites it with the sender's address
        // length, so it has to be set again before each call.
        peerSize_ = sizeof peer_;
        ssize_t n = ::recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer_), &peerSize_);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // Goes to the sender of the last datagram received, so receive must have succeeded before.
    void reply(const std::string& datagram) {
        ::sendto(socket_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer_), peerSize_);
    }

private:
    testsupport::UniqueFd socket_;
    std::uint16_t port_ = 0;
    sockaddr_storage peer_{};
    socklen_t peerSize_ = 0;
};

TEST(ConnectionSocketTest, DatagramFlagReadsOneDatagramStraightIntoTheCallersBuffer) {
    UdpPeer peer;
    TcpClient client(Connection::kDatagram, '\n');
    client.timeout = 5;
    ASSERT_EQ(client.Connect("127.0.0.1", Str(std::to_string(peer.port()))), 1);
    EXPECT_EQ(client.SendText("ping"), 4);
    // The peer learns the client's address from this datagram and could not reply without it.
    ASSERT_EQ(peer.receive(), "ping");
    peer.reply("abc");
    // Both datagrams are queued before the first read, which must still return "abc" alone and not
    // "abcdefgh".
    peer.reply("defgh");
    EXPECT_EQ(readBytes(client, 100), "abc");
    EXPECT_EQ(readBytes(client, 100), "defgh");
    peer.reply("xyz");
    peer.reply("next");
    // Only two of the three bytes fit. The 'z' is dropped and must not turn up in front of "next"
    // in the following read.
    EXPECT_EQ(readBytes(client, 2), "xy") << "what does not fit is the datagram's loss";
    EXPECT_EQ(readBytes(client, 100), "next");
}

}  // namespace
