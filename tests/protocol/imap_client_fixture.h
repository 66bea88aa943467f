// The fixture of the IMAP client's protocol tests: a scripted server that plays a greeting and
// a dialogue of exchanges (the exact bytes the client must send, the server's answer), and one
// ImapClient with short time-outs. finish() disconnects and checks that the server received
// exactly the dialogue's commands, in order, and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "receive/imap_client.h"
#include "support/line_dialogue.h"
#include "support/loopback_server.h"

namespace imaptest {

inline const std::string kGreeting = "* OK IMAP4rev1 Service Ready\r\n";
inline const std::string kUser = "alice";
inline const std::string kPassword = "s3cret-pw";

using testsupport::commandsOf;
using testsupport::Dialogue;
using testsupport::Exchange;
using testsupport::operator+;

inline std::string tagged(int tag, const std::string& rest) { return std::to_string(tag) + " " + rest + "\r\n"; }

// CAPABILITY (tag 1 after the greeting) with the given capability list.
inline Exchange capability(int tag, const std::string& list = "IMAP4rev1 LITERAL+ AUTH=PLAIN") {
    return {tagged(tag, "CAPABILITY"), "* CAPABILITY " + list + "\r\n" + tagged(tag, "OK CAPABILITY completed")};
}
// LOGIN of kUser whose OK names the capabilities of an authenticated client.
inline Exchange login(int tag, const std::string& list = "IMAP4rev1 SORT IDLE UIDPLUS") {
    return {tagged(tag, "LOGIN \"" + kUser + "\" \"" + kPassword + "\""), tagged(tag, "OK [CAPABILITY " + list + "] Logged in")};
}
inline Exchange logout(int tag) { return {tagged(tag, "LOGOUT"), "* BYE Logging out\r\n" + tagged(tag, "OK Logout completed.")}; }

// The greeting, CAPABILITY and LOGIN: the next command carries tag 3.
inline Dialogue loggedIn() { return {capability(1), login(2)}; }

// SELECT "INBOX" of a folder of the given sizes (UIDs 101, 102, ...), with the UID and size fetch.
inline Dialogue selectInbox(int tag, const std::vector<int>& sizes) {
    std::string answer = "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* " + std::to_string(sizes.size()) +
                         " EXISTS\r\n* 1 RECENT\r\n* OK [UNSEEN 2] first unseen\r\n* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
                         "* OK [UIDNEXT 4392] Predicted next UID\r\n" +
                         tagged(tag, "OK [READ-WRITE] SELECT completed");
    Dialogue d{{tagged(tag, "SELECT \"INBOX\""), answer}};
    if (sizes.empty()) return d;
    std::string fetches;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        fetches += "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(101 + i) + " RFC822.SIZE " +
                   std::to_string(sizes[i]) + ")\r\n";
    d.push_back({tagged(tag + 1, "FETCH 1:" + std::to_string(sizes.size()) + " (UID RFC822.SIZE)"),
                 fetches + tagged(tag + 1, "OK Fetch completed")});
    return d;
}

inline testsupport::ServerScript scriptOf(const Dialogue& dialogue, const std::string& greeting = kGreeting) {
    return testsupport::dialogueScript(dialogue, greeting);
}

class ImapClientTest : public ::testing::Test {
protected:
    void start(const Dialogue& dialogue, const std::string& greeting = kGreeting) {
        startScripts({scriptOf(dialogue, greeting)}, {commandsOf(dialogue)});
    }
    // Scripts of the test's own, one per connection; expected holds every byte each must receive.
    void startScripts(std::vector<testsupport::ServerScript> scripts, std::vector<std::string> expected) {
        expected_ = std::move(expected);
        testsupport::ServerOptions options;
        options.stepTimeout = std::chrono::seconds(5);
        server_ = std::make_unique<testsupport::LoopbackServer>(std::move(scripts), options);
        ASSERT_TRUE(server_->listening());
        client_.timeout = 3;
        client_.errorStream = [this](std::string_view text) { errors_.emplace_back(text); };
    }

    int open() { return client_.Open(Str(server_->host()), Str(server_->portText()), Str(""), 0); }
    int login() { return client_.Login(Str(kUser), Str(kPassword)); }
    // Open and LOGIN of loggedIn(): both must succeed.
    void openAndLogin() {
        ASSERT_EQ(open(), 1);
        ASSERT_EQ(login(), 1);
    }

    // Then SELECT "INBOX" of selectInbox().
    void openLoginSelect() {
        openAndLogin();
        ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    }

    // Disconnects, waits for the scripts to end and compares what each connection received.
    void finish() {
        client_.Disconnect();
        EXPECT_FALSE(client_.IsConnected());
        EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
        for (std::size_t i = 0; i < expected_.size(); ++i) EXPECT_EQ(server_->received(i), expected_[i]) << "connection " << i;
    }

    bool errorsHold(const std::string& text) const {
        for (const std::string& e : errors_)
            if (e.find(text) != std::string::npos) return true;
        return false;
    }

    ImapClient client_;
    std::unique_ptr<testsupport::LoopbackServer> server_;
    std::vector<std::string> expected_;
    std::vector<std::string> errors_;
};

}  // namespace imaptest
