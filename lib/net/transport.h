// Transport: the one seam through which a Connection moves bytes. The plain transport talks to
// the socket; a TLS transport can take its place (wrapping the plain one) without any protocol
// class noticing. Results follow the socket layer: counts, 0 for a closed peer, negated Windows
// Sockets codes for failures.
#pragma once

#include <cstddef>

class Transport {
public:
    virtual ~Transport() = default;

    // One receive of up to size bytes: the count, 0 when the peer has closed, or the negated code.
    virtual int Receive(char* buffer, std::size_t size) = 0;
    // As Receive, but the bytes stay to be received again.
    virtual int Peek(char* buffer, std::size_t size) = 0;
    // One send of as much as can go without waiting: the count, or the negated code
    // (-10035 when nothing could go now).
    virtual int Send(const char* data, std::size_t length) = 0;
    // Waits for the socket underneath: 1 ready, 0 time-out, negated code. seconds < 0: no limit.
    virtual int WaitReadable(int seconds, int microseconds) = 0;
    virtual int WaitWritable(int seconds, int microseconds) = 0;
    // Bytes the transport already holds for the reader (decrypted but not yet handed out), which
    // no wait on the socket would report; the plain transport holds none.
    virtual std::size_t Pending() const = 0;
    // Ends the connection in both directions and releases the socket.
    virtual int Close() = 0;
    // The socket descriptor underneath, -1 when there is none (for local-address queries).
    virtual int Descriptor() const = 0;
};
