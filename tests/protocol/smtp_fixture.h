// The fixture of the SMTP protocol tests: one scripted server per test, one SmtpClient, and the
// pieces of dialogue the tests are built from.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "protocol/smtp_dialogue.h"

namespace smtptest {

inline const std::string kSender = "sender@example.test";
inline const std::string kOk = "250 ok\r\n";
inline const std::string kBody = "Hello.\r\n";

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline Exchange mail(const std::string& address = kSender, const std::string& parameters = "",
                     const std::string& reply = kOk) {
    return {"MAIL FROM:<" + address + ">" + parameters + "\r\n", reply};
}
inline Exchange rcpt(const std::string& address, const std::string& reply = kOk, const std::string& parameters = "") {
    return {"RCPT TO:<" + address + ">" + parameters + "\r\n", reply};
}

inline Dialogue operator+(Dialogue a, const Dialogue& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SmtpDialogueTest : public ::testing::Test {
protected:
    // Starts the server that plays the greeting and then the dialogue.
    void start(const Dialogue& dialogue, const std::string& greeting = "220 mx.example.test ESMTP\r\n") {
        dialogue_ = dialogue;
        server_ = std::make_unique<testsupport::LoopbackServer>(scriptOf(dialogue, greeting), serverOptions());
        ASSERT_TRUE(server_->listening());
        prepareClient(client_);
    }

    int open() { return openOn(client_, *server_); }

    // The text form of SendMessage with the fixture's sender, subject and body.
    int send(const std::string& to, const std::string& cc = "", const std::string& bcc = "",
             const std::string& errorsTo = "") {
        return client_.SendMessage(Str(kSender), Str(""), Str(to), Str("Test"), kBody.data(),
                                   static_cast<std::uint32_t>(kBody.size()), Str(""), Str(cc), Str(bcc),
                                   Str(errorsTo));
    }

    // Says QUIT, waits for the server to end its script and splits what it received. Every
    // line the server expected must have come as it was.
    Transcript finish() {
        client_.Disconnect();
        EXPECT_TRUE(server_->waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
        return splitReceived(server_->received(), dialogue_);
    }

    // finish, and the command lines must be exactly those of the dialogue.
    Transcript finishExpectingDialogue() {
        Transcript transcript = finish();
        EXPECT_EQ(transcript.commands, commandsOf(dialogue_));
        return transcript;
    }

    SmtpClient client_;
    Dialogue dialogue_;
    std::unique_ptr<testsupport::LoopbackServer> server_;
};

}  // namespace smtptest
