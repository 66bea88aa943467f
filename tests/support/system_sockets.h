// The system's socket calls that the scripted servers make, under one set of names on POSIX and
// on Windows (Winsock 2: WSAPoll for poll, a loopback datagram pair where POSIX has a pipe).
// Test support only: the program itself goes through lib/platform.
#pragma once

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testsupport::sys {

// One entry of a poll set.
inline pollfd pollEntry(int socket, short events) {
    pollfd entry{};
    entry.fd = static_cast<decltype(entry.fd)>(socket);
    entry.events = events;
    return entry;
}

#ifdef _WIN32

// Winsock needs starting once per process; socket handles fit an int (see lib/platform).
inline void startSockets() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
inline int pollSockets(pollfd* entries, unsigned long count, int milliseconds) {
    return ::WSAPoll(entries, count, milliseconds);
}
inline void closeSocket(int socket) { ::closesocket(static_cast<SOCKET>(socket)); }
// The last failure as an errno value where the two agree on meaning (would block, interrupted).
inline int lastError() {
    const int code = ::WSAGetLastError();
    return code == WSAEWOULDBLOCK ? EAGAIN : code == WSAEINTR ? EINTR : code;
}
inline int streamSocket(int family) {
    startSockets();
    const SOCKET s = ::socket(family, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
// Winsock has no per-call "don't wait": accepted sockets are made non-blocking instead.
inline int acceptConnection(int listening) {
    const SOCKET s = ::accept(static_cast<SOCKET>(listening), nullptr, nullptr);
    if (s == INVALID_SOCKET) return -1;
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    return static_cast<int>(s);
}
inline constexpr int kSendFlags = 0;
inline constexpr int kShutWrite = SD_SEND;
// A stop signal that poll can wait for: a datagram socket on loopback and one that sends to it.
inline bool stopPair(int ends[2]) {
    startSockets();
    SOCKET reader = ::socket(AF_INET, SOCK_DGRAM, 0);
    SOCKET writer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (reader == INVALID_SOCKET || writer == INVALID_SOCKET ||
        ::bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(reader, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (reader != INVALID_SOCKET) ::closesocket(reader);
        if (writer != INVALID_SOCKET) ::closesocket(writer);
        return false;
    }
    ends[0] = static_cast<int>(reader);
    ends[1] = static_cast<int>(writer);
    return true;
}
inline long signalStop(int writer) {
    const char signal = 1;
    return ::send(static_cast<SOCKET>(writer), &signal, 1, 0);
}

#else

inline void startSockets() {}
inline int pollSockets(pollfd* entries, nfds_t count, int milliseconds) {
    return ::poll(entries, count, milliseconds);
}
inline void closeSocket(int socket) { ::close(socket); }
inline int lastError() { return errno; }
inline int streamSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline int acceptConnection(int listening) { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }
inline constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
inline constexpr int kShutWrite = SHUT_WR;
inline bool stopPair(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }
inline long signalStop(int writer) {
    const char signal = 1;
    return ::write(writer, &signal, 1);
}

#endif

}  // namespace testsupport::sys
