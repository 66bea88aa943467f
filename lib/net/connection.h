// Connection: the socket base of every protocol class. It owns one transport, reads through its
// own receive buffer, hands out bytes and lines with a time-out, and sends whole blocks. It
// knows nothing of any protocol.
//
// Results are 32-bit signed: positive success, 0 nothing done (or the peer has closed), -1 a
// time-out, any other negative value the negated Windows Sockets code (-10054 and so on).
#pragma once

#include "base/str.h"
#include "net/transport.h"

#include <cstdint>
#include <memory>
#include <string_view>

class Connection {
public:
    // Flag bits, chosen at construction; every protocol class uses 0.
    static constexpr std::uint32_t kNonBlocking = 0x01;       // no waiting before a receive
    static constexpr std::uint32_t kDatagram = 0x10;          // SOCK_DGRAM; Read hands datagrams straight over
    static constexpr std::uint32_t kBindAfterConnect = 0x20;  // bind to the connected address too
    static constexpr std::uint32_t kRaw = 0x40;               // SOCK_RAW; takes precedence over kDatagram
    static constexpr std::uint32_t kProtocolIcmp = 0x100;     // protocol number 1
    static constexpr std::uint32_t kProtocol2 = 0x200;        // protocol number 2 (when 0x100 is clear)

    // Large, so that bulk reads cost few receive calls; no result depends on the size.
    static constexpr int kReceiveBufferSize = 16 * 1024;

    Connection(std::uint32_t flags, char terminator);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // >0 ready, 0 time-out (or not connected), <0 error. 1 at once when a whole line is buffered.
    virtual int WaitReadable(int seconds, int microseconds);
    // Buffered bytes first, then at most one receive; never more than size bytes. Bytes already
    // taken from the buffer are returned even when the receive after them fails (the failure
    // shows on the next call).
    virtual int Read(char* buffer, int size);
    // 1 with the next byte in out, not consumed; 0 peer closed or nothing (non-blocking); -1 time-out.
    virtual int PeekByte(char& out);
    // Copies without consuming: the buffered bytes, then what the socket has ready.
    virtual int Peek(char* buffer, int size);
    // Up to and including the terminator, or size bytes of a longer line; no NUL is added.
    // 0 when the peer closed and -1 on a time-out, dropping what this call had moved.
    virtual int ReadLine(char* buffer, int size);
    // Sends everything, over as many system sends as it takes: length, -1 on a time-out, or <0.
    virtual int Send(const char* data, int length);
    // Closes the socket and empties the buffer. Always 1.
    virtual int Close();

    // As WaitReadable for writability, without the buffered-line test.
    int WaitWritable(int seconds, int microseconds);
    // Send of a whole text.
    int SendText(std::string_view text) { return Send(text.data(), static_cast<int>(text.size())); }

    // A name of this machine for greetings: the name of the socket's local address, else HostName.
    Str LocalHostName() const;
    // The machine's name, or "localhost" when the system can't tell. Never empty.
    static Str HostName();

    // The transport seam: a TLS layer takes the plain transport, wraps it and puts the wrapper
    // back. Bytes already buffered stay in the receive buffer and were not protected: a layer that
    // starts TLS should refuse to while BufferedCount() is not 0.
    std::unique_ptr<Transport> TakeTransport() noexcept { return std::move(transport_); }
    void AttachTransport(std::unique_ptr<Transport> transport) noexcept { transport_ = std::move(transport); }
    // Drops the bytes buffered and not yet consumed (what a server sent behind its answer to
    // STARTTLS, before the handshake); their count.
    int DiscardBuffered() noexcept;

    std::uint16_t RemotePort() const noexcept { return remotePort_; }
    std::uint32_t Flags() const noexcept { return flags_; }
    bool IsConnected() const noexcept { return connected_ != 0; }
    int BufferedCount() const noexcept { return bufferedCount_; }
    char Terminator() const noexcept { return terminator_; }
    int SocketDescriptor() const noexcept { return transport_ ? transport_->Descriptor() : -1; }

    // Seconds that input waits for data and Send for buffer space; negative waits without limit.
    // Also bounds each connect attempt of TcpClient.
    std::int32_t timeout = -1;

protected:
    // Takes over a freshly connected transport: stores the port, empties the buffer, marks connected.
    void Establish(std::unique_ptr<Transport> transport, std::uint16_t remotePort) noexcept;

private:
    bool waitsBeforeReceive() const noexcept { return !(flags_ & kNonBlocking) && timeout >= 0; }
    int takeBuffered(char* buffer, int size) noexcept;
    int refill() noexcept;  // one receive into the empty buffer; its result
    bool hasBufferedLine() const noexcept;

    std::uint16_t remotePort_ = 0;
    std::uint32_t flags_;
    std::int32_t connected_ = 0;
    std::unique_ptr<Transport> transport_;
    std::int32_t bufferedCount_ = 0;
    int readPosition_ = 0;
    char terminator_;
    std::unique_ptr<char[]> receiveBuffer_;
};
