// Byte streams over file descriptors: a buffered sink for the codecs and an EINTR-safe block
// read. Every operating-system call of this job is here (POSIX descriptors, or the C run-time's
// descriptors on Windows).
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

// The descriptors of standard input, output and error.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The descriptor carries bytes unchanged from now on: nothing to do on POSIX; on Windows the
// C run-time's text mode (LF written as CR LF, CR LF read as LF, ^Z as the end) is switched off.
void setBinaryMode(int fd);

// A write to a closed pipe then fails with EPIPE (reported by FdSink) instead of killing the
// process with SIGPIPE. Process-wide and idempotent.
void ignoreBrokenPipe();
