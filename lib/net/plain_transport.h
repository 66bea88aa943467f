// PlainTransport: the Transport of an unencrypted connection, straight over its socket.
#pragma once

#include "net/transport.h"
#include "platform/socket.h"

class PlainTransport final : public Transport {
public:
    // Takes over the socket: the handle is moved in, and Close or the destructor gives it up.
    explicit PlainTransport(platform::SocketHandle socket) noexcept : socket_(std::move(socket)) {}

    int Receive(char* buffer, std::size_t size) override;
    int Peek(char* buffer, std::size_t size) override;
    int Send(const char* data, std::size_t length) override;
    int WaitReadable(int seconds, int microseconds) override;
    int WaitWritable(int seconds, int microseconds) override;
    // Bytes go straight from the socket to the caller, so none wait in a buffer here that
    // WaitReadable would miss.
    std::size_t Pending() const override { return 0; }
    int Close() override;
    int Descriptor() const override { return socket_.get(); }

private:
    platform::SocketHandle socket_;
};
