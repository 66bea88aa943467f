// The descriptor streams over the C library's descriptors: POSIX ones, or the C run-time's on
// Windows (which are never non-blocking, so there is nothing to wait for there).
#include "platform/fd_stream.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// One write or read moves at most this much, so that its count fits every system's result type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Waits until fd is ready for writing (or reading); false (errno set) when that fails.
#ifdef _WIN32
bool waitReady(int, bool) {
    errno = EIO;
    return false;
}
#else
bool waitReady(int fd, bool writing) {
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int r = ::poll(&p, 1, -1);
        if (r >= 0) return true;
        if (errno != EINTR) return false;
    }
}
#endif

}  // namespace

FdSink::FdSink(int fd, std::size_t bufferSize)
    : fd_(fd), capacity_(bufferSize ? bufferSize : 1), buffer_(new char[capacity_]) {}

FdSink::~FdSink() { Flush(); }

void FdSink::writeOut(const char* bytes, std::size_t length) {
    while (length != 0 && error_ == 0) {
        const auto n = ::write(fd_, bytes, std::min(length, kMaxTransfer));
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd_, true)) error_ = errno ? errno : EIO;
        } else {
            error_ = n < 0 ? errno : EIO;  // write() of 0 bytes for a non-empty block: no progress
        }
    }
}

void FdSink::Write(const char* bytes, std::size_t length) {
    if (error_ != 0) return;
    if (length <= capacity_ - used_) {
        std::memcpy(buffer_.get() + used_, bytes, length);
        used_ += length;
        return;
    }
    Flush();
    if (length >= capacity_) {
        writeOut(bytes, length);  // large blocks go straight out, without a copy
    } else {
        std::memcpy(buffer_.get(), bytes, length);
        used_ = length;
    }
}

void FdSink::Flush() {
    if (used_ != 0) {
        writeOut(buffer_.get(), used_);
        used_ = 0;
    }
}

long readBlock(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const auto n = ::read(fd, buffer, std::min(size, kMaxTransfer));
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitReady(fd, false)) continue;
        }
        return -static_cast<long>(errno);
    }
}

#ifdef _WIN32
void setBinaryMode(int fd) { ::_setmode(fd, _O_BINARY); }

void ignoreBrokenPipe() {}  // Windows has no SIGPIPE: the write fails with EPIPE by itself
#else
void setBinaryMode(int) {}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }
#endif
