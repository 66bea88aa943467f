// The socket layer's system calls on Windows: Winsock 2. A SOCKET is held in the int of the
// common interface: Windows gives socket handles as small kernel handle values, which fit, and
// INVALID_SOCKET becomes -1 as the interface expects. Failures are Winsock codes already
// (WSAGetLastError), so nothing is translated.
#include "platform/socket.h"

#include "platform/net_errors.h"
#include "platform/socket_system.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <unordered_set>

namespace platform {

namespace detail {
void startSockets() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;  // a failure shows in the first socket call's own code (WSANOTINITIALISED)
}
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

int failure() { return -lastSocketError(); }

SOCKET native(int socket) { return static_cast<SOCKET>(socket); }

// A Winsock call's size argument is an int.
int capped(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// Winsock can't tell a socket's blocking mode, so the sockets set non-blocking by
// setNonBlocking are remembered here; sendSome leaves those as they are.
std::mutex nonBlockingGuard;
std::unordered_set<int> nonBlockingSockets;

bool knownNonBlocking(int socket) {
    std::lock_guard lock(nonBlockingGuard);
    return nonBlockingSockets.count(socket) != 0;
}

void remember(int socket, bool nonBlocking) {
    std::lock_guard lock(nonBlockingGuard);
    if (nonBlocking)
        nonBlockingSockets.insert(socket);
    else
        nonBlockingSockets.erase(socket);
}

int setBlockingMode(int socket, bool nonBlocking) {
    u_long mode = nonBlocking ? 1 : 0;
    return ::ioctlsocket(native(socket), FIONBIO, &mode) == 0 ? 0 : failure();
}

// Waits with select until the socket is ready or the deadline passes (none: no limit). A
// failed connect and out-of-band data are reported in the exception set, so it is watched too.
// 1 ready, 0 time-out, or the negated code.
int selectOne(int socket, WaitFor what, bool limited, Clock::time_point deadline) {
    fd_set ready;
    fd_set exceptions;
    FD_ZERO(&ready);
    FD_ZERO(&exceptions);
    FD_SET(native(socket), &ready);
    FD_SET(native(socket), &exceptions);
    timeval span{};
    if (limited) {
        auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
        left = std::max<long long>(left, 0);
        span.tv_sec = static_cast<long>(std::min<long long>(left / 1000000, LONG_MAX));
        span.tv_usec = static_cast<long>(left % 1000000);
    }
    fd_set* readable = what == WaitFor::Readable ? &ready : nullptr;
    fd_set* writable = what == WaitFor::Writable ? &ready : nullptr;
    int result = ::select(0, readable, writable, &exceptions, limited ? &span : nullptr);
    if (result == SOCKET_ERROR) return failure();
    return result > 0 ? 1 : 0;
}

}  // namespace

void SocketHandle::reset() noexcept {
    if (descriptor_ >= 0) {
        remember(descriptor_, false);
        ::closesocket(native(descriptor_));
    }
    descriptor_ = -1;
}

int openSocket(const SocketAddress& forAddress, SocketKind kind, int protocol, SocketHandle& out) {
    detail::startSockets();
    int type = kind == SocketKind::Stream ? SOCK_STREAM
             : kind == SocketKind::Datagram ? SOCK_DGRAM
                                            : SOCK_RAW;
    SOCKET created = ::socket(detail::addressFamily(forAddress), type, protocol);
    if (created == INVALID_SOCKET) return failure();
    // Commands that we start ("-exec:", dial-up) must not hold our connections open.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(created), HANDLE_FLAG_INHERIT, 0);
    out = SocketHandle(static_cast<int>(created));
    return 0;
}

int connectSocket(int socket, const SocketAddress& address, long long timeoutMilliseconds) {
    // Non-blocking while connecting, so that an unreachable address costs no more than the time-out.
    if (int code = setBlockingMode(socket, true)) return code;
    auto restore = [&] { setBlockingMode(socket, false); };
    if (::connect(native(socket), static_cast<const sockaddr*>(address.data()),
                  static_cast<int>(address.length())) == 0) {
        restore();
        return 0;
    }
    const int started = ::WSAGetLastError();
    if (started != WSAEWOULDBLOCK && started != WSAEINPROGRESS) {
        restore();
        return -started;
    }
    bool limited = timeoutMilliseconds >= 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMilliseconds : 0);
    int ready = selectOne(socket, WaitFor::Writable, limited, deadline);
    if (ready <= 0) {
        restore();
        return ready == 0 ? -wsa::kTimedOut : ready;
    }
    int pending = 0;
    int size = sizeof pending;
    if (::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0)
        pending = ::WSAGetLastError();
    restore();
    return pending == 0 ? 0 : -pending;
}

int bindSocket(int socket, const SocketAddress& address) {
    if (::bind(native(socket), static_cast<const sockaddr*>(address.data()),
               static_cast<int>(address.length())) != 0) {
        return failure();
    }
    return 0;
}

void setConnectionOptions(int socket) {
    linger lingerOption{1, 1};
    BOOL on = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingerOption),
                 sizeof lingerOption);
    ::setsockopt(native(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int setNonBlocking(int socket, bool on) {
    if (int code = setBlockingMode(socket, on)) return code;
    remember(socket, on);
    return 0;
}

int sendSome(int socket, const char* data, std::size_t length) {
    // Winsock's send has no per-call "don't wait" flag: a blocking socket is non-blocking for the
    // one call. There is no SIGPIPE to avoid on Windows.
    const bool toggle = !knownNonBlocking(socket);
    if (toggle) {
        if (int code = setBlockingMode(socket, true)) return code;
    }
    int sent = ::send(native(socket), data, capped(length), 0);
    const int error = sent == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    if (toggle) setBlockingMode(socket, false);
    return sent == SOCKET_ERROR ? -error : sent;
}

int receiveSome(int socket, char* buffer, std::size_t size, bool peek) {
    int received = ::recv(native(socket), buffer, capped(size), peek ? MSG_PEEK : 0);
    return received == SOCKET_ERROR ? failure() : received;
}

int waitSocket(int socket, WaitFor what, int seconds, int microseconds) {
    if (socket < 0) return -wsa::kNotSocket;
    bool limited = seconds >= 0;
    auto span = std::chrono::seconds(limited ? seconds : 0) +
                std::chrono::microseconds(std::max(microseconds, 0));
    return selectOne(socket, what, limited, Clock::now() + span);
}

int shutdownSocket(int socket) { return ::shutdown(native(socket), SD_BOTH) != 0 ? failure() : 0; }

std::uint16_t servicePortByName(std::string_view name, std::string_view protocol) {
    detail::startSockets();
    std::string service(name);
    std::string proto(protocol);
    // Winsock keeps the answer per thread, so this is safe without a _r variant.
    const servent* found = ::getservbyname(service.c_str(), proto.c_str());
    return found ? ntohs(static_cast<std::uint16_t>(found->s_port)) : 0;
}

}  // namespace platform
