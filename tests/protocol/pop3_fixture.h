// The fixture of the POP3 protocol tests: a scripted server that plays a greeting and then a
// dialogue of exchanges (the exact line the client must send, the server's answer), and one
// Pop3Client with short time-outs. finish() says QUIT and checks that the server received
// exactly the dialogue's command lines, in order, and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "receive/pop3_client.h"
#include "support/line_dialogue.h"
#include "support/loopback_server.h"

namespace pop3test {

inline const std::string kGreeting = "+OK POP3 server ready\r\n";
inline const std::string kUser = "alice";
inline const std::string kPassword = "s3cret-pw";

using testsupport::commandsOf;
using testsupport::Dialogue;
using testsupport::Exchange;
using testsupport::operator+;

// USER and PASS accepted, STAT with the given answer.
inline Dialogue loginTo(const std::string& statReply) {
    return {{"USER " + kUser + "\r\n", "+OK\r\n"},
            {"PASS " + kPassword + "\r\n", "+OK logged in\r\n"},
            {"STAT\r\n", statReply}};
}
// A login to a mailbox of count messages whose LIST answer is listAnswer (its "+OK" line,
// entries and "." line).
inline Dialogue loginWithList(int count, const std::string& listAnswer) {
    return loginTo("+OK " + std::to_string(count) + " 0\r\n") + Dialogue{{"LIST\r\n", listAnswer}};
}
inline Exchange quit() { return {"QUIT\r\n", "+OK bye\r\n"}; }

// A message as a server sends it after "+OK": each line (LF or CR LF in text) ends with CR LF,
// a line starting with "." gets another one, and the "." line follows.
inline std::string wireMessage(const std::string& text) {
    std::string wire;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '.') wire += '.';
        wire += line + "\r\n";
        at = end + 1;
    }
    return wire + ".\r\n";
}

inline testsupport::ServerScript scriptOf(const Dialogue& dialogue, const std::string& greeting = kGreeting) {
    return testsupport::dialogueScript(dialogue, greeting);
}

class Pop3Test : public ::testing::Test {
protected:
    void start(const Dialogue& dialogue, const std::string& greeting = kGreeting) {
        startScript(scriptOf(dialogue, greeting), commandsOf(dialogue));
    }
    // A script of the test's own; expected is every byte the client must send.
    void startScript(const testsupport::ServerScript& script, const std::string& expected) {
        expected_ = expected;
        testsupport::ServerOptions options;
        options.stepTimeout = std::chrono::seconds(5);
        server_ = std::make_unique<testsupport::LoopbackServer>(script, options);
        ASSERT_TRUE(server_->listening());
        client_.timeout = 3;
    }

    int open() { return client_.Open(Str(server_->host()), Str(server_->portText()), Str(""), 0); }
    int login() { return client_.Login(Str(kUser), Str(kPassword)); }

    // Disconnects (QUIT when still connected), waits for the script to end and compares
    // everything the server received with the expected bytes.
    void finish() {
        client_.Disconnect();
        EXPECT_FALSE(client_.IsConnected());
        EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
        EXPECT_EQ(server_->received(), expected_);
    }

    Pop3Client client_;
    std::unique_ptr<testsupport::LoopbackServer> server_;
    std::string expected_;
};

}  // namespace pop3test
