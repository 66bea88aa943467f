// The system's socket headers and the few helpers that the shared socket code (socket.cpp) and
// each system's half (socket_posix.cpp, socket_win.cpp) use together. Only this layer includes it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace platform {

class SocketAddress;

namespace detail {

// Starts the system's socket library before the first socket or name-service call: once per
// process on Windows (WSAStartup, never undone: the system cleans up when the process ends),
// nothing on POSIX. Safe from any thread.
void startSockets();

// The address family of an address (AF_INET, AF_INET6), AF_UNSPEC when it is empty.
int addressFamily(const SocketAddress& address);

}  // namespace detail
}  // namespace platform
