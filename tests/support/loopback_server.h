// A scripted server on a loopback port, for tests of network clients. It listens on 127.0.0.1
// (or ::1) at a port the system picks, accepts connections one after another and plays one
// script per connection: send these bytes, pause, expect this line from the client, take what
// arrives, close or reset, stay silent. It records every byte each connection received, and
// every expectation that was not met, for the test to check afterwards.
//
// It uses the system's sockets directly, not the program's socket layer, so that a fault there
// cannot hide itself in the tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// Owns one file descriptor and closes it when destroyed. Move-only.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// The steps of one connection, built in a chain: ServerScript().send("220 hi\r\n").expectLine(...).
// When the last step is done the connection is closed.
class ServerScript {
public:
    enum class Kind { Send, SendEndlessly, Pause, ExpectLine, ReadLine, ReadUntil, ReadBytes, ReadUntilClosed, Close, Reset, StaySilent };
    struct Step {
        Kind kind;
        std::string text;                        // bytes to send, line expected, end marker
        std::size_t count = 0;                   // ReadBytes: how many
        std::size_t chunk = 0;                   // ReadBytes: at most this many per receive (0: any)
        std::chrono::milliseconds pause{0};      // Pause; ReadBytes: between receives; SendEndlessly: between sends
    };

    ServerScript& send(std::string bytes);
    // Sends the bytes again and again, pausing between sends, until the client closes: a server
    // whose answer never ends. Failure if the client has not closed within the step time.
    ServerScript& sendEndlessly(std::string bytes, std::chrono::milliseconds pauseBetween = 0ms);
    // Waits without reading anything (a peer that does not read); cut short when the server stops.
    ServerScript& pause(std::chrono::milliseconds span);
    // The next line from the client (up to and including LF) must be exactly this text.
    ServerScript& expectLine(std::string line);
    // Takes the next line, whatever it holds.
    ServerScript& readLine();
    // Takes everything up to and including the marker (such as "\r\n.\r\n").
    ServerScript& readUntil(std::string marker);
    // Takes exactly count bytes, at most chunk per receive, pausing between receives: a slow reader.
    ServerScript& readBytes(std::size_t count, std::size_t chunk = 0, std::chrono::milliseconds pauseBetween = 0ms);
    // Takes whatever comes until the client closes; failure if it does not within the step time.
    ServerScript& readUntilClosed();
    // Orderly close (FIN), ending the script.
    ServerScript& close();
    // Abortive close (RST), ending the script: the client sees the connection reset.
    ServerScript& reset();
    // Says nothing and keeps the connection open until the client closes or the server stops,
    // recording whatever arrives. No time limit.
    ServerScript& staySilent();

    const std::vector<Step>& steps() const noexcept { return steps_; }

private:
    ServerScript& add(Step step);
    std::vector<Step> steps_;
};

struct ServerOptions {
    enum class Family { IPv4, IPv6 };
    Family family = Family::IPv4;
    // SO_RCVBUF of the listening socket (inherited by accepted ones); 0 keeps the system's.
    int receiveBufferBytes = 0;
    // How long one reading step waits for the client before it counts as a failure.
    std::chrono::milliseconds stepTimeout = 10s;
};

class LoopbackServer {
public:
    // One script per connection, in the order the connections arrive.
    explicit LoopbackServer(std::vector<ServerScript> scripts, ServerOptions options = {});
    explicit LoopbackServer(ServerScript script, ServerOptions options = {});
    // Stops the script wherever it is (silent steps included) and closes every socket.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // False when the listening socket could not be set up (for example no IPv6 loopback).
    bool listening() const noexcept { return listenSocket_.valid(); }
    std::uint16_t port() const noexcept { return port_; }
    std::string portText() const { return std::to_string(port_); }
    std::string host() const;  // "127.0.0.1" or "::1"

    // Waits until every script has ended (or the limit passes); true when they all ended.
    bool waitFinished(std::chrono::milliseconds limit = 10s);
    // Every byte connection number index (0 first) has received so far.
    std::string received(std::size_t index = 0) const;
    // What went against the scripts ("connection 0 step 2: expected ..."), in order.
    std::vector<std::string> failures() const;
    int connectionsAccepted() const;

    // A loopback port on which nobody listens at the moment of the call.
    static std::uint16_t unusedPort();
    static bool ipv6Available();

private:
    class Player;
    void run();
    void fail(std::size_t connection, std::size_t step, const std::string& what);
    void record(std::size_t connection, const char* data, std::size_t size);

    std::vector<ServerScript> scripts_;
    ServerOptions options_;
    UniqueFd listenSocket_;
    UniqueFd stopRead_;   // becomes readable when the destructor asks the thread to stop
    UniqueFd stopWrite_;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::vector<std::string> received_;
    std::vector<std::string> failures_;
    int accepted_ = 0;
    bool finished_ = false;
    std::thread thread_;  // last: started once everything above is set up
};

}  // namespace testsupport
