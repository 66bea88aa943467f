// The socket layer: every operating-system socket and name-service call of the program lives
// here, behind a descriptor handle that closes itself and an address type that hides the system
// structures. Results follow one rule: a count or 0 on success, the negated Windows Sockets code
// (platform/net_errors.h) on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Owns one socket descriptor and closes it when destroyed. Move-only.
class SocketHandle {
public:
    SocketHandle() noexcept = default;
    explicit SocketHandle(int descriptor) noexcept : descriptor_(descriptor) {}
    SocketHandle(SocketHandle&& other) noexcept : descriptor_(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { reset(); }

    int get() const noexcept { return descriptor_; }
    bool valid() const noexcept { return descriptor_ >= 0; }
    // Closes the descriptor (if any); the handle becomes invalid.
    void reset() noexcept;
    // Gives up ownership without closing.
    int release() noexcept;

private:
    int descriptor_ = -1;
};

// One IPv4 or IPv6 socket address with its port.
class SocketAddress {
public:
    static constexpr std::size_t kCapacity = 128;  // room for the largest system address

    bool isIPv4() const noexcept;
    bool isIPv6() const noexcept;
    std::uint16_t port() const noexcept;  // host order
    void setPort(std::uint16_t port) noexcept;
    std::string numericHost() const;  // "127.0.0.1", "::1"; "" when empty

    const void* data() const noexcept { return bytes_; }
    void* data() noexcept { return bytes_; }
    unsigned length() const noexcept { return length_; }
    // Copies a system address of the given length; longer ones are refused (false).
    bool assign(const void* address, std::size_t length) noexcept;

private:
    alignas(8) unsigned char bytes_[kCapacity] = {};
    unsigned length_ = 0;
};

// Where an address leads: the public Internet, or a network a client fetching what a stranger
// named must not reach (this machine, the local networks, addresses that are no destination).
enum class AddressScope {
    Public,
    Unspecified,  // 0.0.0.0/8, ::
    Loopback,     // 127.0.0.0/8, ::1
    Private,      // 10/8, 172.16/12, 192.168/16, 100.64/10 (shared), fc00::/7 (unique local)
    LinkLocal,    // 169.254/16, fe80::/10
    Other,        // multicast, broadcast and reserved ranges
};
// The scope of an IPv4 or IPv6 address; an IPv4 address inside IPv6 (::ffff:a.b.c.d, the NAT64
// prefix 64:ff9b::/96) counts as that IPv4 address. An address of another family is Other.
AddressScope addressScope(const SocketAddress& address);

enum class SocketKind { Stream, Datagram, Raw };
enum class WaitFor { Readable, Writable };

// A new socket of the address's family. 0, or the negated code.
int openSocket(const SocketAddress& forAddress, SocketKind kind, int protocol, SocketHandle& out);

// Connects, waiting at most timeoutMilliseconds (negative: no limit of ours; the system's own
// connect time-out still applies). The socket is left in blocking mode. 0, or the negated code;
// running out of time gives the time-out code (10060).
int connectSocket(int socket, const SocketAddress& address, long long timeoutMilliseconds);

int bindSocket(int socket, const SocketAddress& address);

// The options of every connected socket: linger 1 second, keep-alive, no Nagle delay. Failures
// (such as TCP options on a datagram socket) are ignored.
void setConnectionOptions(int socket);

int setNonBlocking(int socket, bool on);

// One send of as much as the system takes now, never waiting and never raising SIGPIPE.
// Bytes sent, or the negated code (10035 when nothing fitted).
int sendSome(int socket, const char* data, std::size_t length);

// One receive of up to size bytes. Bytes received, 0 when the peer has closed, or the negated code.
int receiveSome(int socket, char* buffer, std::size_t size, bool peek);

// Waits until the socket is ready (or has an error or end of stream to report): 1 ready,
// 0 time-out, negated code on failure. seconds < 0 waits without limit. Interrupted waits go on
// for the rest of the time.
int waitSocket(int socket, WaitFor what, int seconds, int microseconds);

int shutdownSocket(int socket);

int localAddress(int socket, SocketAddress& out);

// The addresses of a host, in the order the name service gives them. numericOnly takes the text
// as a numeric address and never asks the name service. An empty text, and names under the
// reserved top-level domain "invalid" (RFC 6761 asks resolver libraries to answer those at once),
// fail without a query.
// 0, or the negated code (11001 for an unknown host).
int resolveHost(std::string_view host, bool numericOnly, std::vector<SocketAddress>& out);

// The name the name service gives for an address; "" when it has none.
std::string hostNameOfAddress(const SocketAddress& address);

// This machine's name; "" when the system can't tell.
std::string machineName();

// The port (host order) of a service name in the services database; 0 when unknown.
std::uint16_t servicePortByName(std::string_view name, std::string_view protocol);

}  // namespace platform
