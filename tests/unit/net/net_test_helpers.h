// Helpers shared by the connection tests: a transport wrapper that counts what reaches the
// socket, a scripted in-memory transport, and small conveniences around a TcpClient.
#pragma once

#include "net/tcp_client.h"
#include "net/transport.h"
#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

// Forwards to the real transport and counts the calls, so tests can tell whether an operation
// touched the socket at all.
class CountingTransport final : public Transport {
public:
    explicit CountingTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}

    int Receive(char* buffer, std::size_t size) override { ++receives; return inner_->Receive(buffer, size); }
    int Peek(char* buffer, std::size_t size) override { ++peeks; return inner_->Peek(buffer, size); }
    int Send(const char* data, std::size_t length) override { ++sends; return inner_->Send(data, length); }
    int WaitReadable(int s, int us) override { ++readableWaits; return inner_->WaitReadable(s, us); }
    int WaitWritable(int s, int us) override { ++writableWaits; return inner_->WaitWritable(s, us); }
    std::size_t Pending() const override { return inner_->Pending(); }
    int Close() override { return inner_->Close(); }
    int Descriptor() const override { return inner_->Descriptor(); }

    int receives = 0, peeks = 0, sends = 0, readableWaits = 0, writableWaits = 0;

private:
    std::unique_ptr<Transport> inner_;
};

// Puts a CountingTransport between the client and its socket; the client keeps ownership.
inline CountingTransport& countCalls(Connection& connection) {
    auto counting = std::make_unique<CountingTransport>(connection.TakeTransport());
    CountingTransport& view = *counting;
    connection.AttachTransport(std::move(counting));
    return view;
}

// A transport without a socket: each Receive hands out the next scripted result (bytes, or an
// error code when the entry is empty and code is set), Send takes at most sendLimit bytes per call
// and answers -10035 on every call listed in sendWouldBlock.
class ScriptedTransport final : public Transport {
public:
    struct Result {
        std::string bytes;
        int code = 0;  // used when bytes is empty: 0 peer closed, negative an error
    };
    std::deque<Result> receives;
    std::string sent;
    std::size_t sendLimit = SIZE_MAX;
    std::vector<int> sendWouldBlock;  // call numbers (0 first) that take nothing
    std::size_t pending = 0;
    int writable = 1;  // what WaitWritable answers
    int sendCalls = 0, receiveCalls = 0, readableWaits = 0, writableWaits = 0, closes = 0;

    int Receive(char* buffer, std::size_t size) override {
        ++receiveCalls;
        if (receives.empty()) return 0;
        Result& next = receives.front();
        if (next.bytes.empty()) {
            int code = next.code;
            receives.pop_front();
            return code;
        }
        std::size_t n = std::min(size, next.bytes.size());
        std::memcpy(buffer, next.bytes.data(), n);
        next.bytes.erase(0, n);
        if (next.bytes.empty()) receives.pop_front();
        return static_cast<int>(n);
    }
    int Peek(char* buffer, std::size_t size) override {
        if (receives.empty()) return 0;
        const Result& next = receives.front();
        if (next.bytes.empty()) return next.code;
        std::size_t n = std::min(size, next.bytes.size());
        std::memcpy(buffer, next.bytes.data(), n);
        return static_cast<int>(n);
    }
    int Send(const char* data, std::size_t length) override {
        int call = sendCalls++;
        for (int blocked : sendWouldBlock) {
            if (blocked == call) return -10035;
        }
        std::size_t n = std::min(length, sendLimit);
        sent.append(data, n);
        return static_cast<int>(n);
    }
    int WaitReadable(int, int) override { ++readableWaits; return receives.empty() ? 0 : 1; }
    int WaitWritable(int, int) override { ++writableWaits; return writable; }
    std::size_t Pending() const override { return pending; }
    int Close() override { ++closes; return 1; }
    int Descriptor() const override { return -1; }
};

// A TcpClient whose transport a test can install directly.
class AttachableClient : public TcpClient {
public:
    using TcpClient::TcpClient;
    void establish(std::unique_ptr<Transport> transport, std::uint16_t port = 25) {
        Establish(std::move(transport), port);
    }
};

inline int connectTo(TcpClient& client, const testsupport::LoopbackServer& server) {
    return client.Connect(Str(server.host()), Str(server.portText()));
}

// Waits (up to five seconds) until at least count bytes can be peeked, so that a test can be
// sure what one receive will find.
inline bool waitForBytes(Connection& connection, int count) {
    std::vector<char> scratch(static_cast<std::size_t>(count));
    for (int tries = 0; tries < 500; ++tries) {
        if (connection.Peek(scratch.data(), count) >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// What ReadLine placed in the buffer, or a marker for a non-positive result.
inline std::string readLine(Connection& connection, int size = 1024) {
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 1));
    int n = connection.ReadLine(buffer.data(), size);
    if (n <= 0) return "<" + std::to_string(n) + ">";
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

inline std::string readBytes(Connection& connection, int size) {
    std::vector<char> buffer(static_cast<std::size_t>(size));
    int n = connection.Read(buffer.data(), size);
    if (n <= 0) return "<" + std::to_string(n) + ">";
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace nettest
