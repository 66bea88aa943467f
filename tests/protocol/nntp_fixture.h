// The fixture of the NNTP protocol tests: a scripted news server per test (the dialogue pieces of
// the SMTP tests serve here too: exact lines, the article up to its "." line), one NntpClient.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "protocol/smtp_dialogue.h"
#include "send/nntp_client.h"

namespace nntptest {

using smtptest::Dialogue;
using smtptest::Exchange;
using smtptest::kMessage;
using smtptest::Transcript;

inline const std::string kGreeting = "200 news.example.test InterNetNews NNRP server ready\r\n";
inline const std::string kBody = "Hello, group.\r\n.A line that starts with a dot.\r\n";

inline Exchange post(const std::string& reply = "340 send article\r\n") { return {"POST\r\n", reply}; }
inline Exchange article(const std::string& reply = "240 article posted\r\n") { return {kMessage, reply}; }
inline Exchange user(const std::string& name, const std::string& reply) {
    return {"AUTHINFO USER " + name + "\r\n", reply};
}
inline Exchange pass(const std::string& secret, const std::string& reply) {
    return {"AUTHINFO PASS " + secret + "\r\n", reply};
}
inline Exchange quit() { return {"QUIT\r\n", "205 bye\r\n"}; }

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class NntpDialogueTest : public ::testing::Test {
protected:
    void start(const Dialogue& dialogue, const std::string& greeting = kGreeting) {
        dialogue_ = dialogue;
        server_ = std::make_unique<testsupport::LoopbackServer>(smtptest::scriptOf(dialogue, greeting),
                                                                smtptest::serverOptions());
        ASSERT_TRUE(server_->listening());
        client_.timeout = 5;
        client_.replyWaits = 5;
    }

    int open() { return client_.Open(Str(server_->host()), Str(server_->portText()), nullptr, 0); }

    int send(const std::string& to, const std::string& cc = "") {
        return client_.SendMessage(Str("poster@example.test"), Str(""), Str(to), Str("Test post"), kBody.data(),
                                   static_cast<std::uint32_t>(kBody.size()), Str(""), Str(cc), Str(""), Str(""));
    }

    // QUIT, the end of the server's script, and what it received split along the dialogue: the
    // command lines must be exactly those of the dialogue.
    Transcript finish() {
        client_.Disconnect();
        EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
        Transcript transcript = smtptest::splitReceived(server_->received(), dialogue_);
        EXPECT_EQ(transcript.commands, smtptest::commandsOf(dialogue_));
        return transcript;
    }

    NntpClient client_;
    Dialogue dialogue_;
    std::unique_ptr<testsupport::LoopbackServer> server_;
};

}  // namespace nntptest
