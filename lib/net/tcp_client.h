// TcpClient: a Connection that connects itself by host and service text. Every protocol class
// is one; they override Disconnect to end their dialogue politely before the socket closes.
#pragma once

#include "base/str.h"
#include "net/connection.h"
#include "platform/socket.h"

#include <cstdint>
#include <functional>
#include <vector>

class TcpClient : public Connection {
public:
    TcpClient(std::uint32_t flags, char terminator);
    ~TcpClient() override;

    // Connects to the host (a name, a dotted IPv4 address or an IPv6 address) and service (a
    // number or a services-database name), trying each address of the host in turn. When already
    // connected, Disconnect comes first. With a time-out of 0 or more, each attempt waits at most
    // that many seconds. 1, or the negated code of the last failure (-11001 unknown host).
    virtual int Connect(const Str& host, const Str& service);
    // Ends the connection; protocol classes say goodbye first. The result of Close.
    virtual int Disconnect();

    // The port of a service text, host order: its number, else its services-database entry for
    // "tcp", else 0 (also for an empty text or a number outside 1 to 65535).
    static std::uint16_t ServicePort(const Str& service);
    // True when the host text is to be taken as a dotted address and never looked up by name:
    // it reads as a number above 0 and holds no ':'.
    static bool IsDottedAddressText(const Str& host);
    // The addresses of a host text: 1, or the negated code when it can't be resolved.
    static int Resolve(const Str& host, std::vector<platform::SocketAddress>& addresses);

    // When set, each address of the host is offered to it before a connection is tried; one it
    // answers false for is passed over, and when that leaves none the result is the
    // access-denied code (-10013). So a client that may reach only some networks decides on the
    // address it would really connect to, not on what a name looked like.
    std::function<bool(const platform::SocketAddress&)> addressFilter;

    // The host and service texts of the last successful Connect ("" until then).
    const Str& Host() const noexcept { return host_; }
    const Str& Service() const noexcept { return service_; }

private:
    Str host_{""};
    Str service_{""};
};
