// DotStream: the data of a dot-terminated answer (a POP3 RETR, TOP or LIST, RFC 1939 section 3)
// read from another source: the line "." alone ends them, and a "." that begins any other line
// is the sender's stuffing and is taken off. Only a real line start counts, so a piece of a long
// line that happens to begin with "." is data. Once the end line is read nothing more is, so
// what follows belongs to the next answer; once the input fails, the stream stays failed.
#pragma once

#include <cstdint>
#include <string>

#include "receive/line_source.h"

namespace mime {

class DotStream : public LineSource {
public:
    explicit DotStream(LineSource& input) : input_(input) {}

    int ReadLine(char* buffer, int size) override;
    // The next byte as it stands in the input: at a line start that is the stuffing "." itself,
    // which no caller takes for a blank.
    int PeekByte(char& out) override;
    // Never reads beyond the current line, so the next line's "." is still seen.
    int Read(char* buffer, int size) override;
    bool AtEnd() const override { return ended_; }
    bool EndLineSeen() const override { return ended_; }
    std::int64_t Consumed() const override { return consumed_; }

    // Whether a read has failed (the data then never reach their end line).
    bool Failed() const noexcept { return failure_ <= 0; }
    // Reads and drops the rest of the data up to the end line; true when it came.
    bool Drain();

private:
    // A line begins: reads up to its first three bytes (fewer when its LF comes first) into
    // head, which holds room bytes. The count, or the input's failure.
    int readHead(char* head, int room);
    int handOut(char* buffer, int size);
    int fail(int result) noexcept;

    LineSource& input_;
    bool lineStart_ = true;
    bool ended_ = false;
    int failure_ = 1;     // the input's result once it failed (0 or below); 1 while it works
    std::string held_;    // bytes of a line start read ahead for a caller that asked for fewer
    std::int64_t consumed_ = 0;
};

}  // namespace mime
