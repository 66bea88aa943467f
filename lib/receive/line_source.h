// LineSource: the lines of one message as the MIME parser reads them, with the framing that
// tells where the message ends kept below the parser: a count of bytes (an IMAP literal, a
// message file) or an end line (DotStream, POP3). The parser reads until a source says the data
// have ended, and never learns which protocol delivered them.
//
// ConnectionLines reads a connection's own input operations (a socket, or a mailbox that reads a
// file or memory through the same operations); CountedLines lets exactly a given number of
// bytes of another source through, so that what follows stays for the protocol.
#pragma once

#include <cstdint>

class Connection;

namespace mime {

class LineSource {
public:
    virtual ~LineSource() = default;

    // Up to size bytes of the current line, through its LF: the count (above 0). 0 or below
    // when nothing came: at the end of the data (AtEnd) or because the input failed (closed,
    // time-out, a limit of the answer).
    virtual int ReadLine(char* buffer, int size) = 0;
    // The next byte, not consumed: 1, or 0 or below when there is none to show.
    virtual int PeekByte(char& out) = 0;
    // Up to size bytes; a source may stop at a line end. The count, or 0 or below as ReadLine.
    virtual int Read(char* buffer, int size) = 0;
    // The data have ended as their framing says; nothing more is read from here on.
    virtual bool AtEnd() const = 0;
    // The data ended with an end line of their own (the "." of POP3), not with a count.
    virtual bool EndLineSeen() const { return false; }
    // Bytes taken from the input so far, the framing's own bytes included.
    virtual std::int64_t Consumed() const = 0;
};

// The input operations of a connection, as they are: never at an end of their own.
class ConnectionLines : public LineSource {
public:
    explicit ConnectionLines(Connection& connection) : connection_(connection) {}

    int ReadLine(char* buffer, int size) override;
    int PeekByte(char& out) override;
    int Read(char* buffer, int size) override;
    bool AtEnd() const override { return false; }
    std::int64_t Consumed() const override { return consumed_; }

private:
    int counted(int got) noexcept;

    Connection& connection_;
    std::int64_t consumed_ = 0;
};

// The next count bytes of another source; at the end of them AtEnd is true and nothing more is
// read (a byte beyond them is never even peeked at).
class CountedLines : public LineSource {
public:
    CountedLines(LineSource& input, std::int64_t count) : input_(input), remaining_(count > 0 ? count : 0) {}

    int ReadLine(char* buffer, int size) override;
    int PeekByte(char& out) override;
    int Read(char* buffer, int size) override;
    bool AtEnd() const override { return remaining_ == 0; }
    std::int64_t Consumed() const override { return consumed_; }

private:
    int capped(int size) const noexcept;
    int counted(int got) noexcept;

    LineSource& input_;
    std::int64_t remaining_;
    std::int64_t consumed_ = 0;
};

}  // namespace mime
