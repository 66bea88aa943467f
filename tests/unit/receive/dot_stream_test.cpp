// The framing below the parser: DotStream ends dot-terminated data at the "." line and takes the
// stuffing off, only at real line starts, however the input and the reads are cut; CountedLines
// lets exactly its count through. Both leave what follows for the protocol.
#include "receive/dot_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "receive/line_source.h"
#include "unit/receive/memory_mailbox.h"

namespace {

struct Drained {
    std::string data;
    bool ended = false;
    bool failed = false;
    std::int64_t consumed = 0;
    std::string rest;  // what the input still holds
};

// Reads the stream to its end with reads of readSize bytes, the input handed out chunk bytes at
// a time (0: whole lines).
Drained readAll(const std::string& input, std::size_t chunk, int readSize) {
    MemoryMailbox connection(input, chunk);
    mime::ConnectionLines wire(connection);
    mime::DotStream stream(wire);
    Drained d;
    std::string buffer(static_cast<std::size_t>(readSize), '\0');
    for (int reads = 0; reads < 10000; ++reads) {
        const int got = stream.ReadLine(buffer.data(), readSize);
        if (got <= 0) break;
        EXPECT_LE(got, readSize);
        d.data.append(buffer.data(), static_cast<std::size_t>(got));
    }
    d.ended = stream.AtEnd();
    d.failed = stream.Failed();
    d.consumed = stream.Consumed();
    d.rest = std::string(connection.Rest());
    return d;
}

TEST(DotStream, EndsAtTheEndLineAndTakesTheStuffingOff) {
    const struct Case {
        const char* what;
        std::string input;
        std::string data;
        bool ended;
        std::string rest;
    } cases[] = {
        {"end line", "one\r\ntwo\r\n.\r\nNEXT +OK\r\n", "one\r\ntwo\r\n", true, "NEXT +OK\r\n"},
        {"end line with LF only", "one\n.\nrest", "one\n", true, "rest"},
        {"nothing before the end line", ".\r\n", "", true, ""},
        {"stuffed lines", "..\r\n..x\r\n. y\r\n.\r\n", ".\r\n.x\r\n y\r\n", true, ""},
        {"dots inside lines stay", "a.\r\nb..c\r\n.\r\n", "a.\r\nb..c\r\n", true, ""},
        {"a longer dot line is data", ".\t\r\n..\r\n.\r\n", "\t\r\n.\r\n", true, ""},
        {"no end line: the input fails", "one\r\ntwo", "one\r\ntwo", false, ""},
        {"a stuffed line cut off", "one\r\n..x", "one\r\n.x", false, ""},
        {"a lone dot cut off", "one\r\n.", "one\r\n", false, ""},
        {"a dot and CR cut off", "one\r\n.\r", "one\r\n\r", false, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {0u, 1u, 2u, 3u, 7u}) {
            for (int readSize : {1, 2, 3, 4, 4096}) {
                SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk) + ", reads of " +
                             std::to_string(readSize));
                const Drained d = readAll(c.input, chunk, readSize);
                EXPECT_EQ(d.data, c.data);
                EXPECT_EQ(d.ended, c.ended);
                EXPECT_EQ(d.failed, !c.ended);
                EXPECT_EQ(d.rest, c.rest);
                // Every byte taken from the input counts, the framing's too.
                EXPECT_EQ(d.consumed, static_cast<std::int64_t>(c.input.size() - c.rest.size()));
            }
        }
    }
}

// A line longer than the reads comes in pieces; a piece that begins with "." is not a line
// start, so it is neither stuffing nor the end.
TEST(DotStream, OnlyARealLineStartCounts) {
    for (std::size_t chunk : {0u, 1u, 3u}) {
        const Drained d = readAll("abc.\r\nabc..\r\n.\r\n", chunk, 3);
        EXPECT_EQ(d.data, "abc.\r\nabc..\r\n");
        EXPECT_TRUE(d.ended);
    }
}

TEST(DotStream, PeekShowsTheNextByteAndReadStaysInTheLine) {
    MemoryMailbox connection("a b\r\n..c\r\n.\r\nafter", 1);
    mime::ConnectionLines wire(connection);
    mime::DotStream stream(wire);
    char c = 0;
    ASSERT_EQ(stream.PeekByte(c), 1);
    EXPECT_EQ(c, 'a');
    char buffer[64];
    // Read never crosses a line end, so the next line's stuffing is still seen.
    std::string read;
    for (int got; (got = stream.Read(buffer, sizeof buffer)) > 0;) {
        read.append(buffer, static_cast<std::size_t>(got));
        if (read.back() == '\n') break;
    }
    EXPECT_EQ(read, "a b\r\n");
    ASSERT_EQ(stream.PeekByte(c), 1);
    EXPECT_EQ(c, '.');  // the stuffing, as the input holds it: never a blank
    ASSERT_EQ(stream.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '.');  // the line's own first byte, after the stuffing
    ASSERT_EQ(stream.PeekByte(c), 1);
    EXPECT_EQ(c, 'c');
    EXPECT_TRUE(stream.Drain());
    EXPECT_EQ(stream.PeekByte(c), 0);
    EXPECT_EQ(stream.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_EQ(connection.Rest(), "after");
}

TEST(DotStream, DrainReadsToTheEndLineOrFails) {
    MemoryMailbox whole(std::string(100000, 'x') + "\r\nline\r\n.\r\n+OK next\r\n");
    mime::ConnectionLines wholeWire(whole);
    mime::DotStream complete(wholeWire);
    EXPECT_TRUE(complete.Drain());
    EXPECT_EQ(whole.Rest(), "+OK next\r\n");

    MemoryMailbox cut("line\r\nno end");
    mime::ConnectionLines cutWire(cut);
    mime::DotStream broken(cutWire);
    EXPECT_FALSE(broken.Drain());
    EXPECT_TRUE(broken.Failed());
}

TEST(CountedLines, LetsExactlyItsCountThrough) {
    for (std::size_t chunk : {0u, 1u, 4u}) {
        MemoryMailbox connection("one\r\ntwo\r\nthree)\r\n", chunk);
        mime::ConnectionLines wire(connection);
        mime::CountedLines literal(wire, 8);
        std::string got;
        char buffer[64];
        while (!literal.AtEnd()) {
            const int n = literal.ReadLine(buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            got.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, "one\r\ntwo");
        EXPECT_EQ(literal.Consumed(), 8);
        char c = 0;
        EXPECT_EQ(literal.PeekByte(c), 0);  // not even a look beyond the count
        EXPECT_EQ(literal.ReadLine(buffer, sizeof buffer), 0);
        EXPECT_EQ(literal.Read(buffer, sizeof buffer), 0);
        EXPECT_EQ(connection.Rest(), "\r\nthree)\r\n");
    }
    // A source that ends before its count has failed, not ended.
    MemoryMailbox shortInput("ab");
    mime::ConnectionLines wire(shortInput);
    mime::CountedLines literal(wire, 10);
    char buffer[16];
    EXPECT_EQ(literal.ReadLine(buffer, sizeof buffer), 2);
    EXPECT_LE(literal.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_FALSE(literal.AtEnd());
}

}  // namespace
