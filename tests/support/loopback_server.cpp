/*
 * Plays scripted conversations with network clients over loopback. The constructor binds, listens
 * and starts one thread, which accepts a connection per script and hands it to a Player. The
 * Player runs the steps in order, passing received bytes and unmet expectations back to the
 * server, where a mutex guards them against the test's thread. A single stop signal reaches each
 * blocking poll, so destruction need not wait for a slow or silent script. Ended connections are
 * half-closed and held until the thread exits.
 */
#include "support/loopback_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "support/system_sockets.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A text with CR, LF and other unprintable bytes spelled out, for failure messages.
std::string printable(std::string_view text) {
    // The limit counts input bytes, not output characters: 200 LFs come out as 400 characters with
    // no dots, while a 201st byte is replaced by "...".
    constexpr std::size_t kShown = 200;
    std::string out;
    for (char c : text.substr(0, kShown)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            // Four characters and the terminating zero are needed, as in \x1b. The cast to
            // unsigned char keeps a negative char from being widened to something like \xffffff80.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        } else out += c;
    }
    if (text.size() > kShown) out += "...";
    return out;
}

int loopbackFamily(ServerOptions::Family family) {
    return family == ServerOptions::Family::IPv6 ? AF_INET6 : AF_INET;
}

// A bound (not yet listening) loopback socket with port 0, or an invalid one.
UniqueFd boundLoopbackSocket(ServerOptions::Family family, int receiveBufferBytes) {
    UniqueFd socket(sys::streamSocket(loopbackFamily(family)));
    if (!socket.valid()) return socket;
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    // Set here, before the caller listens, because accepted sockets take their buffer size from
    // the listening one.
    if (receiveBufferBytes > 0) {
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes),
                     sizeof receiveBufferBytes);
    }
    int status;
    if (family == ServerOptions::Family::IPv6) {
        // Value-initialising the address leaves the port at 0, which asks bind for any free port;
        // boundPort then finds out which one it was.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        status = ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        status = ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (status != 0) socket.reset();
    return socket;
}

// Asks the system for the port that bind picked, in host byte order. 0 means the query failed. The
// storage type is large enough for either family, and ss_family tells which view of it to read.
std::uint16_t boundPort(int socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then store -1, losing it.
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// May be called repeatedly: the descriptor becomes -1 after the first close, so a number the
// system has since given to another socket is not closed by mistake.
void UniqueFd::reset() noexcept {
    if (fd_ >= 0) sys::closeSocket(fd_);
    fd_ = -1;
}

// ---- ServerScript ----------------------------------------------------------------------------

ServerScript& ServerScript::add(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

ServerScript& ServerScript::send(std::string bytes) { return add({Kind::Send, std::move(bytes)}); }
// Step is filled by position, so the two zeros stand for count and chunk, which this kind does not
// use, and let the pause land in the fifth member.
ServerScript& ServerScript::sendEndlessly(std::string bytes, std::chrono::milliseconds pauseBetween) {
    return add({Kind::SendEndlessly, std::move(bytes), 0, 0, pauseBetween});
}
ServerScript& ServerScript::pause(std::chrono::milliseconds span) { return add({Kind::Pause, {}, 0, 0, span}); }
ServerScript& ServerScript::expectLine(std::string line) { return add({Kind::ExpectLine, std::move(line)}); }
ServerScript& ServerScript::readLine() { return add({Kind::ReadLine, {}}); }
ServerScript& ServerScript::readUntil(std::string marker) { return add({Kind::ReadUntil, std::move(marker)}); }
ServerScript& ServerScript::readBytes(std::size_t count, std::size_t chunk, std::chrono::milliseconds pauseBetween) {
    return add({Kind::ReadBytes, {}, count, chunk, pauseBetween});
}
ServerScript& ServerScript::readUntilClosed() { return add({Kind::ReadUntilClosed, {}}); }
ServerScript& ServerScript::close() { return add({Kind::Close, {}}); }
ServerScript& ServerScript::reset() { return add({Kind::Reset, {}}); }
ServerScript& ServerScript::staySilent() { return add({Kind::StaySilent, {}}); }

// ---- Player: one script on one accepted connection ----------------------------------------------

class LoopbackServer::Player {
public:
    // Takes over the socket but only refers to the server, which must outlive the player. The
    // connection number must already have its slot in received_, or record drops the bytes.
    Player(LoopbackServer& server, UniqueFd socket, std::size_t connection)
        : server_(server), socket_(std::move(socket)), connection_(connection) {}

    // Plays the script and ends the connection with a FIN (unless it was reset); gives back the
    // socket, which the caller keeps open until the server stops.
    UniqueFd play(const ServerScript& script) {
        const auto& steps = script.steps();
        // The counter is a member so that fail can name the step being played, counted from 0.
        for (step_ = 0; step_ < steps.size(); ++step_) {
            if (!perform(steps[step_])) break;
        }
        finishOrderly();
        // A member is not moved implicitly on return, hence the explicit move. After a Reset step
        // the socket handed back is already invalid.
        return std::move(socket_);
    }

private:
    enum class Outcome { Ready, TimedOut, Stopped, Failed };
    using Step = ServerScript::Step;
    using Kind = ServerScript::Kind;

    // False ends the script.
    bool perform(const Step& step) {
        switch (step.kind) {
            case Kind::Send: return sendAll(step.text);
            case Kind::SendEndlessly: return sendEndlessly(step.text, step.pause);
            case Kind::Pause: return sleepFor(step.pause);
            case Kind::ExpectLine: {
                // The line comes back with its LF and is compared whole, so the expected text
                // needs its line ending too: "QUIT\r\n" can match, "QUIT" cannot.
                std::optional<std::string> line = takeUntil("\n", "expected line \"" + printable(step.text) + "\"");
                if (!line) return false;
                if (*line != step.text) {
                    fail("expected line \"" + printable(step.text) + "\", got \"" + printable(*line) + "\"");
                    return false;
                }
                return true;
            }
            case Kind::ReadLine: return takeUntil("\n", "expected a line").has_value();
            case Kind::ReadUntil:
                return takeUntil(step.text, "expected data up to \"" + printable(step.text) + "\"").has_value();
            case Kind::ReadBytes: return takeBytes(step.count, step.chunk, step.pause);
            case Kind::ReadUntilClosed: return drain(true);
            case Kind::StaySilent: drain(false); return false;
            case Kind::Close: finishOrderly(); return false;
            case Kind::Reset: {
                // Lingering switched on with a time of zero makes the close drop unsent data and
                // send a RST instead of a FIN. The close must follow at once, and it leaves
                // socket_ invalid, so finishOrderly skips it.
                linger abortive{1, 0};
                ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
                socket_.reset();
                return false;
            }
        }
        return false;
    }

    void fail(const std::string& what) { server_.fail(connection_, step_, what); }

    // Waits for the socket to become readable (or writable), the stop signal or the deadline.
    Outcome wait(short events, std::optional<Clock::time_point> deadline) {
        for (;;) {
            pollfd entries[2] = {sys::pollEntry(socket_.get(), events), sys::pollEntry(server_.stopRead_.get(), POLLIN)};
            int milliseconds = -1;
            if (deadline) {
                // Rounded up, so that 0.4 ms left polls for 1 ms rather than ending early. A
                // deadline already past is clamped to 0, since a negative time would make poll
                // wait for ever.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                milliseconds = static_cast<int>(std::max<long long>(left, 0));
            }
            int ready = sys::pollSockets(entries, 2, milliseconds);
            if (ready < 0 && sys::lastError() == EINTR) continue;
            if (ready < 0) return Outcome::Failed;
            // Checked before the socket, so a stop wins even when client data is ready too.
            if (entries[1].revents) return Outcome::Stopped;
            if (ready == 0) return Outcome::TimedOut;
            return Outcome::Ready;
        }
    }

    Clock::time_point stepDeadline() const { return Clock::now() + server_.options_.stepTimeout; }

    // Polls only the stop signal, so client bytes stay in the system's buffers meanwhile. True
    // when the span has passed, at once for zero; false when the server is stopping.
    bool sleepFor(std::chrono::milliseconds span) {
        pollfd entry = sys::pollEntry(server_.stopRead_.get(), POLLIN);
        auto deadline = Clock::now() + span;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return true;
            int ready = sys::pollSockets(&entry, 1, static_cast<int>(left));
            if (ready > 0) return false;
        }
    }

    // Sends do not block, so a full buffer shows up as EAGAIN and is waited out in wait, where a
    // stop can interrupt it. Each such wait gets a new deadline: the limit applies to one stall,
    // not to the whole text.
    bool sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            // The cap keeps the length within an int; the loop sends the rest.
            const auto sent = ::send(socket_.get(), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), sys::kSendFlags);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && (sys::lastError() == EAGAIN || sys::lastError() == EWOULDBLOCK || sys::lastError() == EINTR)) {
                Outcome outcome = wait(POLLOUT, stepDeadline());
                if (outcome == Outcome::Ready) continue;
                if (outcome != Outcome::Stopped) fail("could not send: the client does not read");
                return false;
            }
            fail(std::string("send failed: ") + std::strerror(sys::lastError()));
            return false;
        }
        return true;
    }

    // The bytes over and over (as one stream, whatever each send takes) until the client closes.
    bool sendEndlessly(std::string_view bytes, std::chrono::milliseconds pauseBetween) {
        // An empty text would never advance and would make the modulo below divide by zero; the
        // script ends here instead.
        if (bytes.empty()) return false;
        // One deadline for the whole step, unlike sendAll, because steady progress is just what
        // must not go on for ever.
        const auto deadline = stepDeadline();
        std::size_t at = 0;
        for (;;) {
            if (Clock::now() >= deadline) {
                fail("the client kept taking an answer that does not end");
                return false;
            }
            // What the client sends meanwhile is recorded; its close ends the step.
            pollfd entry = sys::pollEntry(socket_.get(), POLLIN);
            // A poll of 0 ms only looks. Received bytes stay in pending_ for later steps, and a
            // close or receive error ends this step as a success.
            if (sys::pollSockets(&entry, 1, 0) > 0 && receiveOnce(SIZE_MAX) <= 0) return true;
            const auto sent = ::send(socket_.get(), bytes.data() + at, static_cast<int>(bytes.size() - at), sys::kSendFlags);
            if (sent > 0) {
                // Continues where the last send stopped and wraps at the end: with 10 bytes, at 7
                // and 3 sent, at becomes 0; with 2 sent it becomes 9.
                at = (at + static_cast<std::size_t>(sent)) % bytes.size();
            } else if (sent < 0 && (sys::lastError() == EAGAIN || sys::lastError() == EWOULDBLOCK || sys::lastError() == EINTR)) {
                // POLLIN is included so that a client closing without reading wakes the wait as
                // well. Going round again then lets the checks at the top judge the close or the
                // deadline.
                const Outcome outcome = wait(POLLOUT | POLLIN, deadline);
                if (outcome == Outcome::Stopped) return false;
                continue;
            } else {
                return true;  // reset or closed by the client
            }
            if (pauseBetween.count() > 0 && !sleepFor(pauseBetween)) return false;
        }
    }

    // One receive of up to limit bytes into pending_, recorded. >0 bytes, 0 closed, <0 failure.
    long receiveOnce(std::size_t limit) {
        char block[64 * 1024];
        for (;;) {
            const long got = ::recv(socket_.get(), block, static_cast<int>(std::min(limit, sizeof block)), 0);
            if (got < 0 && sys::lastError() == EINTR) continue;
            if (got > 0) {
                // Two copies with different lives: the server's record is kept for the test, while
                // pending_ shrinks as steps take from it.
                server_.record(connection_, block, static_cast<std::size_t>(got));
                pending_.append(block, static_cast<std::size_t>(got));
            }
            return got;
        }
    }

    // Everything up to and including the marker, or nothing (with a failure recorded).
    std::optional<std::string> takeUntil(std::string_view marker, const std::string& wanted) {
        // Set once, so a client trickling single bytes cannot stretch the step.
        auto deadline = stepDeadline();
        std::size_t searched = 0;
        for (;;) {
            // Looks in pending_ before touching the socket, because one receive may bring several
            // lines. From "A\r\nB\r\n" the first call takes "A\r\n" and leaves "B\r\n" for the
            // next step.
            std::size_t at = pending_.find(marker, searched);
            if (at != std::string::npos) {
                std::string taken = pending_.substr(0, at + marker.size());
                pending_.erase(0, at + marker.size());
                return taken;
            }
            // Skips what was already searched but keeps marker length minus one bytes, in case the
            // marker is split between receives. With 12 bytes pending and a 5-byte marker the
            // search resumes at 8, rereading the last 4.
            searched = pending_.size() >= marker.size() ? pending_.size() - marker.size() + 1 : 0;
            Outcome outcome = wait(POLLIN, deadline);
            if (outcome == Outcome::Stopped) return std::nullopt;
            if (outcome != Outcome::Ready) {
                fail(wanted + ", but nothing came in time (pending \"" + printable(pending_) + "\")");
                return std::nullopt;
            }
            if (receiveOnce(SIZE_MAX) <= 0) {
                fail(wanted + ", but the client closed after \"" + printable(pending_) + "\"");
                return std::nullopt;
            }
        }
    }

    bool takeBytes(std::size_t count, std::size_t chunk, std::chrono::milliseconds pauseBetween) {
        // Bytes left over from earlier steps count first. If they do not suffice, pending_ is
        // empty from here on, which is why clearing it below loses nothing uncounted.
        std::size_t taken = std::min(count, pending_.size());
        pending_.erase(0, taken);
        while (taken < count) {
            if (pauseBetween.count() > 0 && !sleepFor(pauseBetween)) return false;
            // The time limit starts anew for each receive, so a deliberately slow read may last
            // longer than stepTimeout overall.
            Outcome outcome = wait(POLLIN, stepDeadline());
            if (outcome == Outcome::Stopped) return false;
            if (outcome != Outcome::Ready) {
                fail("expected " + std::to_string(count) + " bytes, but only " + std::to_string(taken) + " came in time");
                return false;
            }
            // Never asks for more than is missing, so data for the next step stays in the socket.
            // For count 10, chunk 4 and 4 bytes pending, the receives ask for at most 4, then 2.
            std::size_t limit = count - taken;
            if (chunk > 0) limit = std::min(limit, chunk);
            const long got = receiveOnce(limit);
            if (got <= 0) {
                fail("expected " + std::to_string(count) + " bytes, but the client closed after " + std::to_string(taken));
                return false;
            }
            taken += static_cast<std::size_t>(got);
            pending_.clear();  // counted, recorded; not kept twice
        }
        return true;
    }

    // Records what comes until the client closes. limited: within the step time, else until stopped.
    bool drain(bool limited) {
        // Left empty when not limited, which makes wait block until the client acts or the server
        // stops.
        std::optional<Clock::time_point> deadline;
        if (limited) deadline = stepDeadline();
        for (;;) {
            Outcome outcome = wait(POLLIN, deadline);
            if (outcome == Outcome::Stopped) return false;
            if (outcome != Outcome::Ready) {
                if (limited) fail("expected the client to close, but it did not in time");
                return false;
            }
            const long got = receiveOnce(SIZE_MAX);
            pending_.clear();
            // A receive error, such as a reset by the client, counts as closed too.
            if (got <= 0) return true;
        }
    }

    // FIN towards the client; the socket stays open (so late client bytes cause no reset) until
    // the server is destroyed.
    void finishOrderly() {
        if (socket_.valid()) ::shutdown(socket_.get(), sys::kShutWrite);
    }

    LoopbackServer& server_;
    UniqueFd socket_;
    std::size_t connection_;
    std::size_t step_ = 0;
    std::string pending_;  // received and not yet taken by a step
};

// ---- LoopbackServer ------------------------------------------------------------------------------

LoopbackServer::LoopbackServer(ServerScript script, ServerOptions options)
    : LoopbackServer(std::vector<ServerScript>{std::move(script)}, options) {}

LoopbackServer::LoopbackServer(std::vector<ServerScript> scripts, ServerOptions options)
    : scripts_(std::move(scripts)), options_(options) {
    int ends[2];
    // An early return here or below leaves listenSocket_ invalid and no thread running, which
    // listening() reports as false.
    if (!sys::stopPair(ends)) return;
    stopRead_ = UniqueFd(ends[0]);
    stopWrite_ = UniqueFd(ends[1]);
    UniqueFd socket = boundLoopbackSocket(options_.family, options_.receiveBufferBytes);
    if (!socket.valid() || ::listen(socket.get(), 16) != 0) return;
    // Port and listening socket are set before the thread starts and not changed afterwards, so
    // both threads read them without the mutex.
    port_ = boundPort(socket.get());
    listenSocket_ = std::move(socket);
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    if (stopWrite_.valid()) {
        // The signal is never read back, so stopRead_ stays readable and each later poll sees it
        // too, however many waits the thread still passes through.
        while (sys::signalStop(stopWrite_.get()) < 0 && sys::lastError() == EINTR) {
        }
    }
    // The thread uses the mutex, the scripts and the sockets, so it must be gone before the
    // members are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::host() const {
    return options_.family == ServerOptions::Family::IPv6 ? "::1" : "127.0.0.1";
}

void LoopbackServer::run() {
    std::vector<UniqueFd> finished;  // connections that ended with a FIN, closed when the thread ends
    // Connections are served strictly in turn: a client that connects while an earlier script is
    // playing waits in the listen backlog.
    for (std::size_t index = 0; index < scripts_.size(); ++index) {
        pollfd entries[2] = {sys::pollEntry(listenSocket_.get(), POLLIN), sys::pollEntry(stopRead_.get(), POLLIN)};
        int ready = sys::pollSockets(entries, 2, -1);
        if (ready < 0 && sys::lastError() == EINTR) {
            // Cancels the loop's increment so that the same script is tried again. At index 0 the
            // unsigned value wraps round and the increment brings it back to 0.
            --index;
            continue;
        }
        if (ready < 0 || entries[1].revents) break;
        UniqueFd connection(sys::acceptConnection(listenSocket_.get()));
        if (!connection.valid()) {
            fail(index, 0, std::string("accept failed: ") + std::strerror(sys::lastError()));
            break;
        }
        // Turns off the delay that gathers small writes, so short sends go out promptly and the
        // script's pauses keep their meaning.
        int on = 1;
        ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        {
            std::lock_guard lock(mutex_);
            ++accepted_;
            // The slot must exist before the player starts, since record finds it by the
            // connection number.
            received_.emplace_back();
        }
        Player player(*this, std::move(connection), index);
        finished.push_back(player.play(scripts_[index]));
    }
    {
        std::lock_guard lock(mutex_);
        // Also reached when the loop was left early. Changed under the mutex so that a waiter
        // cannot miss it between testing the flag and going to sleep.
        finished_ = true;
    }
    finishedChanged_.notify_all();
    // Keep the ended connections open until the test is over, then close them all at once.
    pollfd stop = sys::pollEntry(stopRead_.get(), POLLIN);
    while (sys::pollSockets(&stop, 1, -1) < 0 && sys::lastError() == EINTR) {
    }
}

bool LoopbackServer::waitFinished(std::chrono::milliseconds limit) {
    // Without a thread finished_ would never be set, and the call would sit out the whole limit.
    if (!listening()) return false;  // no script ever ran
    std::unique_lock lock(mutex_);
    return finishedChanged_.wait_for(lock, limit, [this] { return finished_; });
}

std::string LoopbackServer::received(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Returns a copy, as the server's thread may still be appending. A connection not yet accepted
    // gives an empty string, just like one that received nothing.
    return index < received_.size() ? received_[index] : std::string();
}

std::vector<std::string> LoopbackServer::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

int LoopbackServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

void LoopbackServer::fail(std::size_t connection, std::size_t step, const std::string& what) {
    std::lock_guard lock(mutex_);
    failures_.push_back("connection " + std::to_string(connection) + " step " + std::to_string(step) + ": " + what);
}

void LoopbackServer::record(std::size_t connection, const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (connection < received_.size()) received_[connection].append(data, size);
}

std::uint16_t LoopbackServer::unusedPort() {
    // The socket is bound but never listens, and it is closed on return, so another process may
    // take the port afterwards. 0 means that none could be bound.
    UniqueFd socket = boundLoopbackSocket(ServerOptions::Family::IPv4, 0);
    return socket.valid() ? boundPort(socket.get()) : 0;
}

bool LoopbackServer::ipv6Available() {
    // Tries it out by binding to ::1; the temporary socket is closed again at once.
    return boundLoopbackSocket(ServerOptions::Family::IPv6, 0).valid();
}

}  // namespace testsupport
