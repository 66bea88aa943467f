// The socket layer's code that is the same on every system: addresses, the handle's moves, name
// look-up. The system calls themselves are in socket_posix.cpp and socket_win.cpp.
#include "platform/socket.h"

#include "platform/net_errors.h"
#include "platform/socket_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

static_assert(sizeof(sockaddr_storage) <= SocketAddress::kCapacity);

namespace {

// Matches the whole last label, with or without the root's final dot: "a.invalid." and "INVALID"
// match, while "notinvalid" does not, because the character before the tail is 't' and not a dot.
bool endsWithInvalidDomain(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view kLabel = "invalid";
    if (host.size() < kLabel.size()) return false;
    std::string_view tail = host.substr(host.size() - kLabel.size());
    bool same = std::equal(tail.begin(), tail.end(), kLabel.begin(), [](char a, char b) {
        return (a | 0x20) == b;  // ASCII case folding; kLabel is lower case letters
    });
    return same && (host.size() == kLabel.size() || host[host.size() - kLabel.size() - 1] == '.');
}

// Copies the bytes into a real sockaddr_in6 instead of casting the buffer, which would break the
// aliasing rules; a shorter address leaves the remaining fields zero.
sockaddr_in6 asIPv6(const SocketAddress& address) {
    sockaddr_in6 out{};
    std::memcpy(&out, address.data(), std::min<std::size_t>(address.length(), sizeof out));
    return out;
}

sockaddr_in asIPv4(const SocketAddress& address) {
    sockaddr_in out{};
    std::memcpy(&out, address.data(), std::min<std::size_t>(address.length(), sizeof out));
    return out;
}

int familyOf(const SocketAddress& address) {
    // An address that was never assigned has length 0 and comes out as AF_UNSPEC, so it is neither
    // IPv4 nor IPv6 and its port reads as 0.
    if (address.length() < sizeof(sockaddr_storage::ss_family)) return AF_UNSPEC;
    sockaddr_storage storage{};
    std::memcpy(&storage, address.data(), address.length());
    return storage.ss_family;
}

}  // namespace

int detail::addressFamily(const SocketAddress& address) { return familyOf(address); }

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    // Without this test a self-move would close the handle's own descriptor and leave it invalid.
    if (this != &other) {
        reset();
        descriptor_ = other.release();
    }
    return *this;
}

// The handle is set to -1 so that its destructor does not close a descriptor that now belongs to
// someone else; both moves rely on this.
int SocketHandle::release() noexcept {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

bool SocketAddress::isIPv4() const noexcept { return familyOf(*this) == AF_INET; }
bool SocketAddress::isIPv6() const noexcept { return familyOf(*this) == AF_INET6; }

std::uint16_t SocketAddress::port() const noexcept {
    if (isIPv4()) return ntohs(asIPv4(*this).sin_port);
    if (isIPv6()) return ntohs(asIPv6(*this).sin6_port);
    return 0;
}

// Rewrites the port inside the stored bytes and leaves the length alone; an address of another
// family stays unchanged.
void SocketAddress::setPort(std::uint16_t port) noexcept {
    if (isIPv4()) {
        sockaddr_in in = asIPv4(*this);
        in.sin_port = htons(port);
        std::memcpy(bytes_, &in, sizeof in);
    } else if (isIPv6()) {
        sockaddr_in6 in6 = asIPv6(*this);
        in6.sin6_port = htons(port);
        std::memcpy(bytes_, &in6, sizeof in6);
    }
}

std::string SocketAddress::numericHost() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (isIPv4()) {
        sockaddr_in in = asIPv4(*this);
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return text;
    } else if (isIPv6()) {
        sockaddr_in6 in6 = asIPv6(*this);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return text;
    }
    return {};
}

namespace {

AddressScope ipv4Scope(std::uint32_t a) {
    const auto in = [a](std::uint32_t network, int bits) {
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for 0 bits.
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (a & mask) == network;
    };
    if (in(0x00000000, 8)) return AddressScope::Unspecified;
    if (in(0x7f000000, 8)) return AddressScope::Loopback;
    if (in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) || in(0x64400000, 10))
        return AddressScope::Private;
    if (in(0xa9fe0000, 16)) return AddressScope::LinkLocal;
    // Multicast, the reserved class E with the broadcast address, and the IETF protocol block.
    if (in(0xe0000000, 4) || in(0xf0000000, 4) || in(0xc0000000, 24)) return AddressScope::Other;
    return AddressScope::Public;
}

}  // namespace

AddressScope addressScope(const SocketAddress& address) {
    if (address.isIPv4()) return ipv4Scope(ntohl(asIPv4(address).sin_addr.s_addr));
    if (!address.isIPv6()) return AddressScope::Other;
    const sockaddr_in6 in6 = asIPv6(address);
    const unsigned char* b = in6.sin6_addr.s6_addr;
    const auto embedded = [b]() {
        return (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
    };
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr unsigned char kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    // This has to come before the test for a zero first byte below, which both prefixes would also
    // meet and which would make every embedded address Other.
    if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0) return ipv4Scope(embedded());
    bool zeroPrefix = true;
    for (int i = 0; i < 15; ++i) zeroPrefix = zeroPrefix && b[i] == 0;
    if (zeroPrefix && b[15] == 0) return AddressScope::Unspecified;
    if (zeroPrefix && b[15] == 1) return AddressScope::Loopback;
    // The mask drops the lowest bit, so first bytes 0xfc and 0xfd both match fc00::/7.
    if ((b[0] & 0xfe) == 0xfc) return AddressScope::Private;
    // Only the top two bits of the second byte belong to the /10 prefix, so fe80 to febf match.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressScope::LinkLocal;
    // Multicast, the old site-local block and the rest of the reserved ::/8 (IPv4-compatible).
    if (b[0] == 0xff || (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) || b[0] == 0) return AddressScope::Other;
    return AddressScope::Public;
}

// A refused address leaves the old one in place. The buffer is cleared first so that nothing of a
// longer earlier address remains, which also means the source must not lie inside this object's
// own bytes.
bool SocketAddress::assign(const void* address, std::size_t length) noexcept {
    if (length > kCapacity) return false;
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, address, length);
    length_ = static_cast<unsigned>(length);
    return true;
}

// On failure out keeps what it held before.
int localAddress(int socket, SocketAddress& out) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &size) != 0) return -lastSocketError();
    out.assign(&storage, size);
    return 0;
}

int resolveHost(std::string_view host, bool numericOnly, std::vector<SocketAddress>& out) {
    out.clear();
    if (host.empty() || endsWithInvalidDomain(host)) return -wsa::kHostNotFound;
    detail::startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one answer per address; the caller picks the socket type
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    addrinfo* answer = nullptr;
    // getaddrinfo needs a terminated string, which a string_view does not promise.
    std::string name(host);
    int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &answer);
    // errno goes along because the resolver's EAI_SYSTEM status leaves the actual cause there.
    if (status != 0) return -socketErrorFromResolver(status, errno);
    // Frees the resolver's list on every way out; the addresses put in out are copies and outlive
    // it.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(answer, &::freeaddrinfo);
    for (const addrinfo* entry = answer; entry; entry = entry->ai_next) {
        SocketAddress address;
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
            address.assign(entry->ai_addr, entry->ai_addrlen)) {
            out.push_back(address);
        }
    }
    // A look-up that succeeds but yields no IPv4 or IPv6 address is still a failure, so 0 means at
    // least one entry in out.
    return out.empty() ? -wsa::kNoData : 0;
}

std::string hostNameOfAddress(const SocketAddress& address) {
    detail::startSockets();
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes a nameless address fail; without it the numeric text would come back as if
    // it were a name.
    if (::getnameinfo(static_cast<const sockaddr*>(address.data()), address.length(), name,
                      sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return {};
    }
    return name;
}

std::string machineName() {
    detail::startSockets();
    char name[256] = {};  // a longer name is cut at 255 characters
    // The last byte is kept from the call and stays zero, so the text ends properly even where the
    // system cuts a long name without terminating it.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace platform
