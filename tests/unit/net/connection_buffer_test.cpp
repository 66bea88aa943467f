// The buffering rules of Connection (lines, pieces, single receives, peeking, partial sends),
// checked over a scripted in-memory transport so that every receive and wait is counted.
#include "net_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using nettest::AttachableClient;
using nettest::readBytes;
using nettest::readLine;
using nettest::ScriptedTransport;
using Result = ScriptedTransport::Result;

struct Scripted {
    // The queued results are handed to the transport before it is attached, so a test starts with
    // a connected client and its script in place.
    explicit Scripted(std::vector<Result> receives, std::uint32_t flags = 0, char terminator = '\n')
        : client(flags, terminator) {
        auto owned = std::make_unique<ScriptedTransport>();
        owned->receives.assign(receives.begin(), receives.end());
        // The raw pointer is taken before the move, because owned is empty afterwards.
        transport = owned.get();
        client.establish(std::move(owned));
    }
    AttachableClient client;
    // Valid only while the client holds the transport, so it must not be used after Close.
    ScriptedTransport* transport;  // owned by client
};

TEST(ConnectionBufferTest, ReadLineAssemblesALineAcrossReceives) {
    // The second receive brings the end of the first line and the start of the second. That start
    // has to be kept, so two lines cost three receives, not four.
    Scripted s({{"250-first pa"}, {"rt\r\n250 sec"}, {"ond\r\n"}});
    EXPECT_EQ(readLine(s.client), "250-first part\r\n");
    EXPECT_EQ(s.transport->receiveCalls, 2);
    EXPECT_EQ(readLine(s.client), "250 second\r\n");
    EXPECT_EQ(s.transport->receiveCalls, 3);
}

TEST(ConnectionBufferTest, SecondLineOfOneReceiveComesWithoutTouchingTheTransport) {
    Scripted s({{"+OK one\r\n+OK two\r\n"}});
    // A time-out is set so that waits are made and counted; the second line must then cost neither
    // a wait nor a receive.
    s.client.timeout = 5;
    EXPECT_EQ(readLine(s.client), "+OK one\r\n");
    EXPECT_EQ(s.transport->receiveCalls, 1);
    EXPECT_EQ(s.transport->readableWaits, 1);
    EXPECT_EQ(readLine(s.client), "+OK two\r\n");
    EXPECT_EQ(s.transport->receiveCalls, 1);
    EXPECT_EQ(s.transport->readableWaits, 1);
}

struct PiecesCase {
    const char* name;
    std::string data;
    int size;
    char terminator;
    std::vector<std::string> pieces;
};

class ReadLinePiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ReadLinePiecesTest, DeliversLongLinesInPiecesOfSize) {
    const PiecesCase& c = GetParam();
    Scripted s({{c.data}}, 0, c.terminator);
    for (const std::string& piece : c.pieces) EXPECT_EQ(readLine(s.client, c.size), piece);
    // Nothing may be left behind after the last piece.
    EXPECT_EQ(s.client.BufferedCount(), 0);
}

// A piece ends at the terminator or when size is reached, whichever comes first. With size 4,
// "abc\n" fits whole, while "abcd\n" comes as "abcd" and then a lone "\n", so a caller knows the
// line is complete only when a piece ends in the terminator. The last row shows that size sets the
// limit, not the receive buffer: the line is 10 bytes longer than that buffer and still arrives in
// one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLinePiecesTest,
    ::testing::Values(
        PiecesCase{"SmallerThanLine", "abcdefghij\r\n", 4, '\n', {"abcd", "efgh", "ij\r\n"}},
        PiecesCase{"ExactFit", "abc\n", 4, '\n', {"abc\n"}},
        PiecesCase{"TerminatorJustPastSize", "abcd\n", 4, '\n', {"abcd", "\n"}},
        PiecesCase{"OneByteAtATime", "ab\n", 1, '\n', {"a", "b", "\n"}},
        PiecesCase{"OtherTerminator", "k=v;x=y;", 100, ';', {"k=v;", "x=y;"}},
        PiecesCase{"LfIsDataWithOtherTerminator", "a\nb;", 100, ';', {"a\nb;"}},
        PiecesCase{"LongerThanReceiveBuffer", std::string(Connection::kReceiveBufferSize + 10, 'x') + "\n",
                   Connection::kReceiveBufferSize + 100, '\n',
                   {std::string(Connection::kReceiveBufferSize + 10, 'x') + "\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionBufferTest, ReadLineOfSizeZeroOrLessDoesNothing) {
    Scripted s({{"abc\n"}});
    // One byte is enough room, since neither call may write to it.
    char byte = 0;
    EXPECT_EQ(s.client.ReadLine(&byte, 0), 0);
    EXPECT_EQ(s.client.ReadLine(&byte, -3), 0);
    EXPECT_EQ(s.transport->receiveCalls, 0);
}

struct EndingCase {
    const char* name;
    std::vector<Result> receives;
    std::string expected;  // readLine's text or "<result>"
};

class ReadLineEndingTest : public ::testing::TestWithParam<EndingCase> {};

// A line cut short by a close or an error is dropped: the result says what happened.
TEST_P(ReadLineEndingTest, ReportsHowTheInputEnded) {
    Scripted s(GetParam().receives);
    EXPECT_EQ(readLine(s.client), GetParam().expected);
}

// A close gives 0 and a reset its negative code, and in both cases the "partial" already received
// is not delivered. An interrupted receive, -10004, is no ending: "ab" is kept and joined with
// "c\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineEndingTest,
    ::testing::Values(
        EndingCase{"PeerClosed", {{"", 0}}, "<0>"},
        EndingCase{"PeerClosedMidLine", {{"partial"}, {"", 0}}, "<0>"},
        EndingCase{"ResetMidLine", {{"partial"}, {"", -10054}}, "<-10054>"},
        EndingCase{"InterruptedReceiveIsRepeated", {{"ab"}, {"", -10004}, {"c\n"}}, "abc\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionBufferTest, WaitReadableAnswersAtOnceForABufferedLineOnly) {
    Scripted s({{"one\r\ntwo"}});
    // Size 5 is exactly "one\r\n", which leaves "two" in the buffer.
    EXPECT_EQ(readLine(s.client, 5), "one\r\n");
    EXPECT_EQ(s.transport->readableWaits, 0);
    // "two" has no terminator yet: the transport is asked.
    EXPECT_EQ(s.client.WaitReadable(5, 0), 0);
    // Bytes without a terminator are not enough to answer at once, because a line reader could
    // still block on them.
    EXPECT_EQ(s.transport->readableWaits, 1);
}

TEST(ConnectionBufferTest, WaitReadableCountsBytesHeldInsideTheTransport) {
    Scripted s({});
    // Stands for bytes the transport has already taken in, which a wait on the socket would not
    // see.
    s.transport->pending = 3;
    EXPECT_EQ(s.client.WaitReadable(5, 0), 1);
    EXPECT_EQ(s.transport->readableWaits, 0);
}

TEST(ConnectionBufferTest, ReadNeverReceivesMoreThanOnce) {
    Scripted s({{"abc"}, {"def"}});
    // Read returns what a single receive brought, even when far more was asked for; a caller who
    // needs a fixed number of bytes has to loop.
    EXPECT_EQ(readBytes(s.client, 100), "abc");
    EXPECT_EQ(s.transport->receiveCalls, 1);
    EXPECT_EQ(readBytes(s.client, 100), "def");
}

TEST(ConnectionBufferTest, ReadHandsOutBufferedBytesThenReceivesOnce) {
    Scripted s({{"abcd"}, {"efgh"}});
    EXPECT_EQ(readBytes(s.client, 2), "ab");
    EXPECT_EQ(s.client.BufferedCount(), 2);
    // The two buffered bytes come first and one receive adds four more, all in one result.
    EXPECT_EQ(readBytes(s.client, 100), "cdefgh");
    EXPECT_EQ(s.transport->receiveCalls, 2);
    // A request the buffer fills completely does not touch the transport.
    Scripted t({{"wxyz"}});
    EXPECT_EQ(readBytes(t.client, 1), "w");
    EXPECT_EQ(readBytes(t.client, 3), "xyz");
    EXPECT_EQ(t.transport->receiveCalls, 1);
}

TEST(ConnectionBufferTest, ReadResultsForClosesAndErrors) {
    {
        Scripted s({{"", 0}});
        EXPECT_EQ(readBytes(s.client, 10), "<0>");
    }
    {
        Scripted s({{"", -10004}, {"xyz"}});
        EXPECT_EQ(readBytes(s.client, 10), "xyz") << "interrupted receives are repeated";
    }
    {
        Scripted s({{"", -10035}});
        // The result is the same 0 as for a closed peer, so 0 from Read alone does not prove that
        // the connection has ended.
        EXPECT_EQ(readBytes(s.client, 10), "<0>") << "would-block ends the read with what it has";
    }
    {
        Scripted s({{"", -10054}});
        EXPECT_EQ(readBytes(s.client, 10), "<-10054>");
    }
}

TEST(ConnectionBufferTest, ReadKeepsBytesAlreadyHandedOverWhenTheReceiveFails) {
    // The failure is queued twice because the read that returns "cd" may use up the first one
    // while trying to add to its bytes.
    Scripted s({{"abcd"}, {"", -10054}, {"", -10054}});
    EXPECT_EQ(readBytes(s.client, 2), "ab");
    EXPECT_EQ(readBytes(s.client, 10), "cd");
    EXPECT_EQ(readBytes(s.client, 10), "<-10054>");
}

TEST(ConnectionBufferTest, ReadOfADatagramSocketHandsOverBufferedBytesAlone) {
    Scripted s({{"line\nrest"}, {"datagram"}}, Connection::kDatagram);
    EXPECT_EQ(readLine(s.client), "line\n");
    // The next datagram is already queued, yet it is not joined to the buffered rest: a datagram
    // must reach the caller as a unit.
    EXPECT_EQ(readBytes(s.client, 100), "rest");
    EXPECT_EQ(s.transport->receiveCalls, 1);
    EXPECT_EQ(readBytes(s.client, 100), "datagram");
}

TEST(ConnectionBufferTest, PeekByteAndPeekDoNotConsume) {
    Scripted s({{"hello\n"}, {"world\n"}});
    char byte = 0;
    EXPECT_EQ(s.client.PeekByte(byte), 1);  // peeks at the transport
    EXPECT_EQ(byte, 'h');
    EXPECT_EQ(s.client.PeekByte(byte), 1);
    EXPECT_EQ(byte, 'h');
    // Peeking at the transport is not counted as a receive, and the byte stays there for the next
    // read.
    EXPECT_EQ(s.transport->receiveCalls, 0);
    EXPECT_EQ(readLine(s.client, 3), "hel");
    EXPECT_EQ(s.client.PeekByte(byte), 1);  // from the buffer now
    EXPECT_EQ(byte, 'l');
    char peeked[32] = {};
    // Buffered "lo\n", then what the transport has ready, still unconsumed.
    EXPECT_EQ(s.client.Peek(peeked, sizeof peeked), 9);
    // Three bytes come from the buffer and six from the transport, nine in order and without a
    // gap.
    EXPECT_EQ(std::string(peeked, 9), "lo\nworld\n");
    // Still the one receive made by readLine, so "world\n" has only been looked at and the last
    // read below has to fetch it.
    EXPECT_EQ(s.transport->receiveCalls, 1);
    EXPECT_EQ(readLine(s.client), "lo\n");
    EXPECT_EQ(readLine(s.client), "world\n");
}

TEST(ConnectionBufferTest, PeekWithABufferedLineDoesNotWaitOnAnIdleTransport) {
    Scripted s({{"ready\n"}});
    // Takes two of the six bytes, so a complete line end remains buffered.
    EXPECT_EQ(readLine(s.client, 2), "re");
    char peeked[32];
    EXPECT_EQ(s.client.Peek(peeked, sizeof peeked), 4);  // "ady\n"; the transport has nothing
    EXPECT_EQ(std::string(peeked, 4), "ady\n");
}

TEST(ConnectionBufferTest, PeekReportsAClosedPeerAsReset) {
    Scripted s({{"", 0}});
    char peeked[4];
    // The scripted transport reports itself readable while a result is queued.
    EXPECT_EQ(s.client.Peek(peeked, sizeof peeked), -10054);
    char byte;
    // PeekByte answers the same close with 0, unlike Peek, so the two results cannot be tested in
    // the same way.
    EXPECT_EQ(s.client.PeekByte(byte), 0);
}

TEST(ConnectionBufferTest, SendCompletesPartialWritesAndWouldBlocks) {
    Scripted s({});
    // With three bytes accepted per call, the 21 bytes of the command need at least seven sends,
    // not counting the two that would block.
    s.transport->sendLimit = 3;
    s.transport->sendWouldBlock = {1, 4};
    const std::string command = "EHLO client.example\r\n";
    // The result is the full length, not the size of the last partial write.
    EXPECT_EQ(s.client.SendText(command), static_cast<int>(command.size()));
    EXPECT_EQ(s.transport->sent, command);
    // Each blocked send has to wait for space before trying again; only a lower bound is checked,
    // so further waits are allowed.
    EXPECT_GE(s.transport->writableWaits, 2);
}

TEST(ConnectionBufferTest, SendGivesMinusOneWhenBufferSpaceNeverComes) {
    Scripted s({});
    s.transport->sendWouldBlock = {0};
    // The wait for space reports none, so Send gives up after the time-out instead of trying for
    // ever.
    s.transport->writable = 0;
    s.client.timeout = 1;
    EXPECT_EQ(s.client.SendText("QUIT\r\n"), -1);
}

TEST(ConnectionBufferTest, SendOfNothingAndOfBadArguments) {
    Scripted s({});
    EXPECT_EQ(s.client.Send("x", 0), 0);
    // A negative length and a null pointer get different codes, and both are judged before the
    // transport is touched, as the count of sends shows.
    EXPECT_EQ(s.client.Send("x", -1), -10022);
    EXPECT_EQ(s.client.Send(nullptr, 3), -10014);
    EXPECT_EQ(s.transport->sendCalls, 0);
}

TEST(ConnectionBufferTest, WaitsBeforeReceivingOnlyWithATimeOutAndWithoutTheNonBlockingFlag) {
    struct Case {
        std::uint32_t flags;
        int timeout;
        // The number of waits expected for one line that arrives in one receive.
        int waits;
    };
    // A time-out of 5 causes one wait, -1 switches waiting off, and the non-blocking flag does so
    // even with a time-out of 5.
    for (Case c : {Case{0, 5, 1}, Case{0, -1, 0}, Case{Connection::kNonBlocking, 5, 0}}) {
        Scripted s({{"a\n"}}, c.flags);
        s.client.timeout = c.timeout;
        EXPECT_EQ(readLine(s.client), "a\n");
        EXPECT_EQ(s.transport->readableWaits, c.waits) << "flags " << c.flags << " timeout " << c.timeout;
    }
}

TEST(ConnectionBufferTest, TimeOutSurfacesAsMinusOneFromLineAndByteInput) {
    Scripted s({});  // nothing ever readable
    // A time-out of 0 still makes the check for input, but gives up at once when there is none.
    s.client.timeout = 0;
    EXPECT_EQ(readLine(s.client), "<-1>");
    char byte;
    EXPECT_EQ(s.client.PeekByte(byte), -1);
    // Read reports the time-out as 0, where ReadLine and PeekByte give -1.
    EXPECT_EQ(readBytes(s.client, 4), "<0>");
}

TEST(ConnectionBufferTest, CloseReleasesTheTransportAndEmptiesTheBuffer) {
    Scripted s({{"one\ntwo\n"}});
    EXPECT_EQ(readLine(s.client), "one\n");
    // From here on only the client is asked: Close has released the transport, so s.transport no
    // longer points to anything usable.
    EXPECT_EQ(s.client.Close(), 1);
    EXPECT_FALSE(s.client.IsConnected());
    // The line "two\n" was still buffered and is discarded, so buffered input has to be read
    // before closing.
    EXPECT_EQ(s.client.BufferedCount(), 0);
    EXPECT_EQ(s.client.SocketDescriptor(), -1);
    EXPECT_EQ(s.client.WaitReadable(5, 0), 0) << "not connected: 0 at once";
    EXPECT_EQ(s.client.Close(), 1) << "closing twice is harmless";
    // Reading after Close gives an error code and not 0, which keeps it apart from a peer that
    // closed.
    EXPECT_EQ(readBytes(s.client, 4), "<-10038>");
}

}  // namespace
