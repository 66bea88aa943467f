/*
 * Carries Transport calls over to the platform's socket functions on the one socket the object
 * owns. Closing resets that handle, and receiving, peeking and sending test it first, so after
 * Close they return the negated not-a-socket code.
 */
#include "net/plain_transport.h"

#include "platform/net_errors.h"

int PlainTransport::Receive(char* buffer, std::size_t size) {
    if (!socket_.valid()) return -platform::wsa::kNotSocket;
    return platform::receiveSome(socket_.get(), buffer, size, false);
}

int PlainTransport::Peek(char* buffer, std::size_t size) {
    if (!socket_.valid()) return -platform::wsa::kNotSocket;
    return platform::receiveSome(socket_.get(), buffer, size, true);
}

int PlainTransport::Send(const char* data, std::size_t length) {
    if (!socket_.valid()) return -platform::wsa::kNotSocket;
    return platform::sendSome(socket_.get(), data, length);
}

int PlainTransport::WaitReadable(int seconds, int microseconds) {
    return platform::waitSocket(socket_.get(), platform::WaitFor::Readable, seconds, microseconds);
}

int PlainTransport::WaitWritable(int seconds, int microseconds) {
    return platform::waitSocket(socket_.get(), platform::WaitFor::Writable, seconds, microseconds);
}

int PlainTransport::Close() {
    // Makes a repeated Close do nothing and still return 1. Shutdown comes before reset because it
    // needs the handle.
    if (socket_.valid()) {
        platform::shutdownSocket(socket_.get());  // fails harmlessly when the peer is already gone
        socket_.reset();
    }
    return 1;
}
