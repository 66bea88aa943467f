// Byte streams over file descriptors: a buffered sink for the codecs and an EINTR-safe block
// read. Every operating-system call of this job is here (POSIX now; a Win32 build replaces this
// file's .cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/byte_sink.h"

// Buffer of an FdSink: output goes to the descriptor in writes of this size.
inline constexpr std::size_t kFdSinkBufferSize = 64 * 1024;

// Writes to a file descriptor it does not own. write() is repeated until every byte is out
// (partial writes completed, EINTR retried, a non-blocking descriptor waited for). The first
// failure is kept (Error) and everything after it is dropped, so a writer can finish its loop and
// check once; it never prints.
class FdSink : public ByteSink {
public:
    explicit FdSink(int fd, std::size_t bufferSize = kFdSinkBufferSize);
    ~FdSink() override;  // flushes; a failure then is only recorded
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;

    void Write(const char* bytes, std::size_t length) override;
    void Flush() override;

    bool Failed() const noexcept { return error_ != 0; }
    // The errno value of the first failure, 0 while all went well.
    int Error() const noexcept { return error_; }

private:
    void writeOut(const char* bytes, std::size_t length);

    int fd_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// Reads up to size bytes with one successful read(): the count (above 0), 0 at end of input, or
// the negated errno value. EINTR is retried; a non-blocking descriptor is waited for.
long readBlock(int fd, char* buffer, std::size_t size);

// Standard input and output carry bytes unchanged (nothing to do on POSIX; Windows needs binary
// mode). Kept so the call sites stay where Windows needs them.
void setBinaryMode(int fd);

// A write to a closed pipe then fails with EPIPE (reported by FdSink) instead of killing the
// process with SIGPIPE. Process-wide and idempotent.
void ignoreBrokenPipe();
