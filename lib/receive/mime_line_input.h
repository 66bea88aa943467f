// The parser's line reader: one growable line buffer filled from a LineSource, so that the same
// code reads a socket (Pop3Client, ImapClient) or a file (FileMailbox). A line arrives in one
// call as a rule; shorter results are joined until the line end or the limit, so a line split
// over several reads comes out whole. Once the input has failed (or its data have ended) it
// stays so: nothing waits a second time for a connection that has gone.
#pragma once

#include <cstddef>
#include <memory>

namespace mime {

class LineSource;

class LineInput {
public:
    explicit LineInput(LineSource& source) : source_(source) {}

    // Reads a line, or as much of it as limit allows, onto the end of the current text. The
    // number of bytes read (above 0), or the input's result (0 or below) when nothing came.
    // complete tells whether the line ended with its LF.
    int Append(std::size_t limit, bool& complete);

    char* Data() noexcept { return buffer_.get(); }
    std::size_t Size() const noexcept { return length_; }
    void Clear() noexcept { length_ = 0; }
    void Truncate(std::size_t length) noexcept {
        if (length < length_) length_ = length;
    }
    void Push(char c);
    bool Failed() const noexcept { return failure_ <= 0; }
    int Failure() const noexcept { return failure_; }

private:
    void reserve(std::size_t bytes);

    LineSource& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    int failure_ = 1;  // the input's result once it failed (0 or below); 1 while it works
};

}  // namespace mime
