/*
 * Reads a byte stream through one receive buffer in front of a Transport that Establish installs
 * and Close drops. The unread bytes are the bufferedCount_ bytes from readPosition_ on: refill
 * replaces them, takeBuffered uses them up, and the reading and peeking methods look there before
 * they ask the transport. Sending bypasses the buffer. Transport failures come back as negative
 * codes, while ReadLine, PeekByte and Send answer a failed or timed-out wait with -1.
 */
#include "net/connection.h"

#include "platform/net_errors.h"
#include "platform/socket.h"

#include <algorithm>
#include <cstring>

namespace wsa = platform::wsa;

Connection::Connection(std::uint32_t flags, char terminator)
    : flags_(flags), terminator_(terminator), receiveBuffer_(new char[kReceiveBufferSize]) {}

// The qualified name fixes the call to this class's Close; parts of a derived object are already
// gone at this point.
Connection::~Connection() { Connection::Close(); }

void Connection::Establish(std::unique_ptr<Transport> transport, std::uint16_t remotePort) noexcept {
    transport_ = std::move(transport);
    remotePort_ = remotePort;
    // Bytes left from an earlier transport must not be read as if the new one had sent them.
    bufferedCount_ = 0;
    readPosition_ = 0;
    connected_ = 1;
}

bool Connection::hasBufferedLine() const noexcept {
    return bufferedCount_ > 0 &&
           std::memchr(receiveBuffer_.get() + readPosition_, static_cast<unsigned char>(terminator_),
                       static_cast<std::size_t>(bufferedCount_)) != nullptr;
}

int Connection::takeBuffered(char* buffer, int size) noexcept {
    int count = std::min(size, bufferedCount_);
    if (count > 0) {
        std::memcpy(buffer, receiveBuffer_.get() + readPosition_, static_cast<std::size_t>(count));
        readPosition_ += count;
        bufferedCount_ -= count;
    }
    return count;
}

// Overwrites the buffer from its start, so it may only be called once the unread bytes are used
// up. A result of 0 or below leaves the counters as they were.
int Connection::refill() noexcept {
    if (!transport_) return -wsa::kNotSocket;
    int received = transport_->Receive(receiveBuffer_.get(), kReceiveBufferSize);
    if (received > 0) {
        readPosition_ = 0;
        bufferedCount_ = received;
    }
    return received;
}

int Connection::WaitReadable(int seconds, int microseconds) {
    if (!IsConnected()) return 0;
    // Only a complete line counts here. A buffered part of a line still leads to a wait, since
    // ReadLine would need more bytes to finish it.
    if (hasBufferedLine()) return 1;
    if (!transport_) return -wsa::kNotSocket;
    if (transport_->Pending() > 0) return 1;
    return transport_->WaitReadable(seconds, microseconds);
}

int Connection::WaitWritable(int seconds, int microseconds) {
    if (!IsConnected()) return 0;
    if (!transport_) return -wsa::kNotSocket;
    return transport_->WaitWritable(seconds, microseconds);
}

// Returns after the first successful receive instead of filling the caller's buffer: with size
// 100, 30 bytes buffered and 50 received, the result is 80. A timeout and a closed connection look
// alike, both giving the bytes so far or 0.
int Connection::Read(char* buffer, int size) {
    if (size <= 0) return 0;
    if (!buffer) return -wsa::kFault;
    int count = takeBuffered(buffer, size);
    // Buffered datagram bytes are returned alone, so that they are not joined with the next
    // datagram.
    if ((flags_ & kDatagram) && count > 0) return count;
    if (count == size) return count;
    for (;;) {
        if (waitsBeforeReceive()) {
            int ready = WaitReadable(timeout, 0);
            if (ready < 0) return count > 0 ? count : ready;
            if (ready == 0) return count;
        }
        if (!transport_) return count > 0 ? count : -wsa::kNotSocket;
        if (flags_ & kDatagram) {
            // A datagram goes straight to the caller; whatever does not fit is the datagram's loss.
            return transport_->Receive(buffer, static_cast<std::size_t>(size));
        }
        int received = refill();
        if (received == 0) return count;
        // The buffer was empty before refill, because count stayed below size; what does not fit
        // now waits there for the next call.
        if (received > 0) return count + takeBuffered(buffer + count, size - count);
        if (received == -wsa::kInterrupted) continue;
        if (received == -wsa::kWouldBlock) return count;
        // Bytes already moved to the caller are reported; the error shows again on the next call.
        return count > 0 ? count : received;
    }
}

int Connection::ReadLine(char* buffer, int size) {
    if (size <= 0) return 0;
    if (!buffer) return -wsa::kFault;
    int count = 0;
    for (;;) {
        if (bufferedCount_ > 0) {
            const char* start = receiveBuffer_.get() + readPosition_;
            // Limits the search to what the caller can still take. A longer line is returned in
            // parts of size bytes, and its rest stays buffered.
            int wanted = std::min(size - count, bufferedCount_);
            const void* end = std::memchr(start, static_cast<unsigned char>(terminator_),
                                          static_cast<std::size_t>(wanted));
            // The terminator belongs to the line: with '\n' as terminator and "OK\r\nA" buffered,
            // end is at offset 3, take is 4 and "A" stays. No NUL is appended, so the caller must
            // use the returned count.
            int take = end ? static_cast<int>(static_cast<const char*>(end) - start) + 1 : wanted;
            count += takeBuffered(buffer + count, take);
            if (end || count == size) return count;
        }
        if (waitsBeforeReceive() && WaitReadable(timeout, 0) <= 0) return -1;
        int received = refill();
        while (received == -wsa::kInterrupted) received = refill();
        if (received <= 0) return received;
    }
}

// Leaves the byte in place for the next read. A result of 0 means that the peer closed or that
// nothing has arrived.
int Connection::PeekByte(char& out) {
    if (bufferedCount_ > 0) {
        out = receiveBuffer_[static_cast<std::size_t>(readPosition_)];
        return 1;
    }
    if (waitsBeforeReceive() && WaitReadable(timeout, 0) <= 0) return -1;
    if (!transport_) return -wsa::kNotSocket;
    for (;;) {
        int peeked = transport_->Peek(&out, 1);
        if (peeked > 0) return 1;
        if (peeked == 0 || peeked == -wsa::kWouldBlock) return 0;
        if (peeked != -wsa::kInterrupted) return peeked;
    }
}

int Connection::Peek(char* buffer, int size) {
    if (size <= 0) return 0;
    if (!buffer) return -wsa::kFault;
    int count = std::min(size, bufferedCount_);
    if (count > 0) {
        // Copies without moving readPosition_, so a following Read gets the same bytes again.
        std::memcpy(buffer, receiveBuffer_.get() + readPosition_, static_cast<std::size_t>(count));
    }
    if (count == size) return count;
    if (!IsConnected() || !transport_) return count;
    for (;;) {
        // Asks the transport itself: the buffered-line shortcut of WaitReadable would let the
        // peeking receive below block on an idle socket.
        int ready = transport_->Pending() > 0 ? 1 : transport_->WaitReadable(0, 0);
        // Nothing ready is no error: the buffered bytes are reported, or 0 when there are none.
        if (ready <= 0) return count > 0 ? count : ready;
        int peeked = transport_->Peek(buffer + count, static_cast<std::size_t>(size - count));
        if (peeked > 0) return count + peeked;
        // Readable without a byte to peek means that the peer has closed. It is reported as an
        // error because 0 already stands for nothing there yet.
        if (peeked == 0) return -wsa::kConnectionReset;
        if (peeked == -wsa::kWouldBlock) return count;
        if (peeked != -wsa::kInterrupted) return peeked;
    }
}

// Gives the full length or a negative result, not a partial count: if 600 of 1000 bytes are
// accepted, the loop waits and then offers the remaining 400 from data + 600.
int Connection::Send(const char* data, int length) {
    if (length < 0) return -wsa::kInvalidArgument;
    if (length == 0) return 0;
    if (!data) return -wsa::kFault;
    if (!transport_) return -wsa::kNotSocket;
    int sent = 0;
    for (;;) {
        int result = transport_->Send(data + sent, static_cast<std::size_t>(length - sent));
        if (result > 0) {
            // A result of 0, a full send buffer and an interrupted call all fall through to the
            // wait below and are tried again.
            sent += result;
        } else if (result < 0 && result != -wsa::kWouldBlock && result != -wsa::kInterrupted) {
            return result;
        }
        if (sent == length) return length;
        // The timeout applies to each wait anew, so a slow but steady peer can stretch the whole
        // call well beyond it.
        if (WaitWritable(timeout, 0) <= 0) return -1;
    }
}

int Connection::DiscardBuffered() noexcept {
    // Counts and drops only the bytes held in this buffer; data still in the transport will be
    // read later.
    const int dropped = bufferedCount_;
    bufferedCount_ = 0;
    readPosition_ = 0;
    return dropped;
}

int Connection::Close() {
    if (transport_) {
        transport_->Close();
        // Dropping the transport makes a second Close skip this block, so closing again only
        // resets the counters.
        transport_.reset();
    }
    connected_ = 0;
    bufferedCount_ = 0;
    readPosition_ = 0;
    return 1;
}

Str Connection::LocalHostName() const {
    platform::SocketAddress local;
    int socket = SocketDescriptor();
    // The descriptor is checked first because an unconnected object may have none; if any step
    // fails or the name is empty, the machine's own name is used.
    if (socket >= 0 && platform::localAddress(socket, local) == 0) {
        std::string name = platform::hostNameOfAddress(local);
        if (!name.empty()) return Str(name);
    }
    return HostName();
}

Str Connection::HostName() {
    std::string name = platform::machineName();
    return name.empty() ? Str("localhost") : Str(name);
}
