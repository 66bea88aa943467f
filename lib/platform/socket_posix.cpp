// The socket layer's system calls on POSIX: descriptors, fcntl for the blocking mode, poll.
#include "platform/socket.h"

#include "platform/net_errors.h"
#include "platform/socket_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace detail {
void startSockets() {}
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

int failure() { return -lastSocketError(); }

// A system call's size argument is capped so that its result always fits the int we return.
std::size_t capped(std::size_t size) { return std::min<std::size_t>(size, INT_MAX); }

// Rounds up: 1.5 ms left becomes 2, so that poll can't time out just before the deadline. A
// deadline already past gives 0, a look without waiting.
int pollMilliseconds(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Polls one descriptor until an event or the deadline (none: no limit), going on after
// interruptions. 1 with revents filled, 0 on time-out, or the negated code.
int pollOne(pollfd& entry, bool limited, Clock::time_point deadline) {
    for (;;) {
        int result = ::poll(&entry, 1, limited ? pollMilliseconds(deadline) : -1);
        if (result > 0) {
            // poll reports a descriptor that isn't open as an event, not as a failure. POLLERR and
            // POLLHUP count as ready, so that the caller's next socket call or SO_ERROR shows what
            // happened.
            return (entry.revents & POLLNVAL) ? -wsa::kNotSocket : 1;
        }
        if (result == 0) return 0;
        if (errno != EINTR) return failure();
        // After a signal the next round waits only for the time still left, since the time-out is
        // computed anew from the fixed deadline.
        if (limited && Clock::now() >= deadline) return 0;
    }
}

}  // namespace

void SocketHandle::reset() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

int openSocket(const SocketAddress& forAddress, SocketKind kind, int protocol, SocketHandle& out) {
    int type = kind == SocketKind::Stream ? SOCK_STREAM
             : kind == SocketKind::Datagram ? SOCK_DGRAM
                                            : SOCK_RAW;
    // SOCK_CLOEXEC in the same call leaves no moment in which another thread could start a program
    // that inherits the descriptor.
    int descriptor = ::socket(detail::addressFamily(forAddress), type | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) return failure();
    out = SocketHandle(descriptor);
    return 0;
}

int connectSocket(int socket, const SocketAddress& address, long long timeoutMilliseconds) {
    int modes = ::fcntl(socket, F_GETFL);
    if (modes < 0) return failure();
    // Non-blocking while connecting, so that an unreachable address costs no more than the time-out.
    if (::fcntl(socket, F_SETFL, modes | O_NONBLOCK) < 0) return failure();
    // Each way out from here runs restore, which leaves the socket blocking.
    auto restore = [&] { ::fcntl(socket, F_SETFL, modes & ~O_NONBLOCK); };

    if (::connect(socket, static_cast<const sockaddr*>(address.data()), address.length()) == 0) {
        restore();
        return 0;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect; after EINTR the attempt also
    // goes on in the background, so both wait below.
    if (errno != EINPROGRESS && errno != EINTR) {
        // Taken before restore, whose fcntl could overwrite errno.
        int code = failure();
        restore();
        return code;
    }
    pollfd entry{socket, POLLOUT, 0};
    bool limited = timeoutMilliseconds >= 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMilliseconds : 0);
    int ready = pollOne(entry, limited, deadline);
    if (ready <= 0) {
        restore();
        return ready == 0 ? -wsa::kTimedOut : ready;
    }
    // Writable means only that the attempt has ended; SO_ERROR tells how, with 0 for connected.
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) < 0) pending = errno;
    restore();
    return pending == 0 ? 0 : -socketErrorFromErrno(pending);
}

int bindSocket(int socket, const SocketAddress& address) {
    if (::bind(socket, static_cast<const sockaddr*>(address.data()), address.length()) < 0) {
        return failure();
    }
    return 0;
}

void setConnectionOptions(int socket) {
    // Lets close wait up to one second for unsent data.
    linger lingerOption{1, 1};
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int setNonBlocking(int socket, bool on) {
    int modes = ::fcntl(socket, F_GETFL);
    if (modes < 0) return failure();
    int wanted = on ? (modes | O_NONBLOCK) : (modes & ~O_NONBLOCK);
    if (wanted != modes && ::fcntl(socket, F_SETFL, wanted) < 0) return failure();
    return 0;
}

// May send fewer bytes than length, so the caller goes on from the returned count. A full send
// buffer gives a negated code at once, even on a blocking socket (MSG_DONTWAIT), and a closed
// connection gives an error instead of SIGPIPE (MSG_NOSIGNAL).
int sendSome(int socket, const char* data, std::size_t length) {
    ssize_t sent = ::send(socket, data, capped(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent < 0 ? failure() : static_cast<int>(sent);
}

// 0 means the peer has closed its side of a stream. With peek the bytes stay queued and the next
// call gets them again.
int receiveSome(int socket, char* buffer, std::size_t size, bool peek) {
    ssize_t received = ::recv(socket, buffer, capped(size), peek ? MSG_PEEK : 0);
    return received < 0 ? failure() : static_cast<int>(received);
}

int waitSocket(int socket, WaitFor what, int seconds, int microseconds) {
    // poll ignores a negative descriptor and would sit out the whole time-out.
    if (socket < 0) return -wsa::kNotSocket;
    pollfd entry{socket, static_cast<short>(what == WaitFor::Readable ? (POLLIN | POLLPRI) : POLLOUT), 0};
    bool limited = seconds >= 0;
    // Negative seconds mean no limit, whatever microseconds says; 1 and 500000 give 1.5 seconds.
    auto span = std::chrono::seconds(limited ? seconds : 0) +
                std::chrono::microseconds(std::max(microseconds, 0));
    return pollOne(entry, limited, Clock::now() + span);
}

int shutdownSocket(int socket) { return ::shutdown(socket, SHUT_RDWR) < 0 ? failure() : 0; }

std::uint16_t servicePortByName(std::string_view name, std::string_view protocol) {
    std::string service(name);
    std::string proto(protocol);
    servent entry{};
    servent* found = nullptr;
    std::vector<char> work(1024);
    for (;;) {
        int status = ::getservbyname_r(service.c_str(), proto.c_str(), &entry, work.data(),
                                       work.size(), &found);
        // ERANGE means the entry didn't fit: the buffer doubles from 1 KiB, and 1 MiB is the last
        // size tried.
        if (status != ERANGE || work.size() >= 1 << 20) break;
        work.resize(work.size() * 2);
    }
    // 0 stands for a service that wasn't found.
    return found ? ntohs(static_cast<std::uint16_t>(found->s_port)) : 0;
}

}  // namespace platform
