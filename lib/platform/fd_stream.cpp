// POSIX implementation of the descriptor streams.
#include "platform/fd_stream.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

// Waits until fd is ready for events; false (errno set) when poll itself fails.
bool waitReady(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, -1);
        if (r >= 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

FdSink::FdSink(int fd, std::size_t bufferSize)
    : fd_(fd), capacity_(bufferSize ? bufferSize : 1), buffer_(new char[capacity_]) {}

FdSink::~FdSink() { Flush(); }

void FdSink::writeOut(const char* bytes, std::size_t length) {
    while (length != 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd_, POLLOUT)) error_ = errno ? errno : EIO;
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
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitReady(fd, POLLIN)) continue;
        }
        return -static_cast<long>(errno);
    }
}

void setBinaryMode(int) {}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }
