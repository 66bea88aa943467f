// The fixture of the IMAP upload protocol tests: scripted IMAP servers built from the usual
// exchanges (greeting, CAPABILITY, LOGIN), one ImapUploader with short waits, and the pieces of
// an APPEND as the server received them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "send/imap_uploader.h"
#include "support/loopback_server.h"

namespace imaptest {

using testsupport::LoopbackServer;
using testsupport::ServerOptions;
using testsupport::ServerScript;

inline const std::string kGreeting = "* OK IMAP4rev1 test server ready\r\n";
inline const std::string kCapabilities = "* CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS\r\n1 OK done\r\n";
inline const std::string kBody = "First line.\r\n.A line that starts with a dot\r\n.\r\nLast line.\r\n";

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Greeting and CAPABILITY.
inline ServerScript greeted(const std::string& capabilities = kCapabilities, const std::string& greeting = kGreeting) {
    ServerScript script;
    script.send(greeting).expectLine("1 CAPABILITY\r\n").send(capabilities);
    return script;
}

// Greeting, CAPABILITY and a LOGIN of "user" with "pass" (tag 2).
inline ServerScript loggedIn(const std::string& capabilities = kCapabilities) {
    ServerScript script = greeted(capabilities);
    script.expectLine("2 LOGIN \"user\" \"pass\"\r\n").send("2 OK logged in\r\n");
    return script;
}

// The end every script comes to: the client's LOGOUT with its tag.
inline ServerScript loggedOut(ServerScript script, int tag) {
    const std::string t = std::to_string(tag);
    script.expectLine(t + " LOGOUT\r\n").send("* BYE logging out\r\n" + t + " OK done\r\n");
    return script;
}

inline testsupport::ServerOptions serverOptions() {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    return options;
}

inline void prepare(ImapUploader& client) {
    client.timeout = 5;
    client.replyWaits = 5;
}

inline int openOn(ImapUploader& client, const LoopbackServer& server) {
    return client.Open(Str(server.host()), Str(server.portText()), nullptr, 0);
}

// An APPEND as the server received it: the command line, the literal of the announced size, and
// whatever came after the literal.
struct Append {
    bool found = false;
    std::string command;   // "3 APPEND ... {n}\r\n"
    std::size_t announced = 0;
    std::string literal;   // the announced number of bytes right after the command line
    std::string after;     // everything behind them
};

inline Append findAppend(const std::string& received) {
    Append append;
    const std::size_t start = received.find(" APPEND ");
    if (start == std::string::npos) return append;
    const std::size_t lineStart = received.rfind('\n', start) == std::string::npos ? 0 : received.rfind('\n', start) + 1;
    const std::size_t lineEnd = received.find("\r\n", start);
    if (lineEnd == std::string::npos) return append;
    append.command = received.substr(lineStart, lineEnd + 2 - lineStart);
    const std::size_t open = append.command.rfind('{');
    const std::size_t close = append.command.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return append;
    append.announced = std::stoul(append.command.substr(open + 1, close - open - 1));
    append.found = true;
    const std::size_t literalStart = lineEnd + 2;
    append.literal = received.substr(literalStart, append.announced);
    if (literalStart + append.announced <= received.size()) append.after = received.substr(literalStart + append.announced);
    return append;
}

class ImapUploadTest : public ::testing::Test {
protected:
    void start(std::vector<ServerScript> scripts) {
        server_ = std::make_unique<LoopbackServer>(std::move(scripts), serverOptions());
        ASSERT_TRUE(server_->listening());
        prepare(client_);
    }
    void start(ServerScript script) { start(std::vector<ServerScript>{std::move(script)}); }

    int open() { return openOn(client_, *server_); }

    int send(const std::string& body = kBody) {
        return client_.SendMessage(Str("me@example.test"), Str(""), Str("you@example.test"), Str("Stored copy"),
                                   body.data(), static_cast<std::uint32_t>(body.size()), Str(""), Str(""),
                                   Str("hidden@example.test"), Str(""));
    }

    // LOGOUT, the end of every script, nothing against them.
    void finish() {
        client_.Disconnect();
        EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
    }

    ImapUploader client_;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace imaptest
