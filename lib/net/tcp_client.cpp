/*
 * Turns a host text and a service text into an open connection. Connect works out the port and the
 * address list, then takes each address through the family check, the filter, the socket and the
 * connect until one succeeds; that socket goes to the Connection base as a PlainTransport. The
 * flags given to the constructor choose the kind of socket and its protocol number.
 */
#include "net/tcp_client.h"

#include "base/number.h"
#include "net/plain_transport.h"
#include "platform/net_errors.h"

#include <memory>

namespace {

platform::SocketKind kindOf(std::uint32_t flags) {
    // Tested first, so raw wins when both bits are set.
    if (flags & Connection::kRaw) return platform::SocketKind::Raw;
    if (flags & Connection::kDatagram) return platform::SocketKind::Datagram;
    return platform::SocketKind::Stream;
}

int protocolOf(std::uint32_t flags) {
    if (flags & Connection::kProtocolIcmp) return 1;
    if (flags & Connection::kProtocol2) return 2;
    return 0;
}

}  // namespace

TcpClient::TcpClient(std::uint32_t flags, char terminator) : Connection(flags, terminator) {}

TcpClient::~TcpClient() {
    // A subclass's override is gone by now: this reaches TcpClient::Disconnect.
    if (IsConnected()) Disconnect();
}

int TcpClient::Disconnect() { return Close(); }

std::uint16_t TcpClient::ServicePort(const Str& service) {
    if (service.empty()) return 0;
    long long number = leadingNumber(service.view());
    // 70000 or -5 gives 0 without a lookup; only a text that reads as 0 goes on to the services
    // database.
    if (number != 0) return (number > 0 && number <= 65535) ? static_cast<std::uint16_t>(number) : 0;
    return platform::servicePortByName(service.view(), "tcp");
}

bool TcpClient::IsDottedAddressText(const Str& host) {
    // An IPv6 text can start with digits too; the ':' rules it out.
    return leadingNumber(host.view()) > 0 && host.view().find(':') == std::string_view::npos;
}

int TcpClient::Resolve(const Str& host, std::vector<platform::SocketAddress>& addresses) {
    int status = platform::resolveHost(host.view(), IsDottedAddressText(host), addresses);
    return status < 0 ? status : 1;
}

int TcpClient::Connect(const Str& host, const Str& service) {
    if (IsConnected()) Disconnect();
    std::uint16_t port = ServicePort(service);
    std::vector<platform::SocketAddress> addresses;
    int resolved = Resolve(host, addresses);
    if (resolved <= 0) return resolved;

    const std::uint32_t flags = Flags();
    const platform::SocketKind kind = kindOf(flags);
    // Seconds to milliseconds, widened first so that a large time-out does not overflow 32 bits:
    // 300 becomes 300000, and a negative one becomes -1.
    const long long limit = timeout >= 0 ? static_cast<long long>(timeout) * 1000 : -1;
    // Stands as the result when the address list is empty.
    int error = -platform::wsa::kHostNotFound;
    for (platform::SocketAddress address : addresses) {
        // Raw sockets carry IPv4 protocol numbers (ICMP is 1 there), so they stay on IPv4.
        if (kind == platform::SocketKind::Raw && !address.isIPv4()) {
            error = -platform::wsa::kAddressFamilyNotSupported;
            continue;
        }
        // Set before the filter runs, so the filter judges the address together with its port.
        address.setPort(port);
        if (addressFilter && !addressFilter(address)) {
            error = -platform::wsa::kAccessDenied;
            continue;
        }
        platform::SocketHandle socket;
        error = platform::openSocket(address, kind, protocolOf(flags), socket);
        if (error < 0) continue;
        error = platform::connectSocket(socket.get(), address, limit);
        if (error < 0) continue;  // the failed attempt's socket is released here
        if (flags & kBindAfterConnect) platform::bindSocket(socket.get(), address);
        platform::setConnectionOptions(socket.get());
        platform::setNonBlocking(socket.get(), (flags & kNonBlocking) != 0);
        // Stored only after success: a failed Connect leaves the texts of the last one that
        // worked.
        host_ = host;
        service_ = service;
        Establish(std::make_unique<PlainTransport>(std::move(socket)), port);
        return 1;
    }
    return error;
}
