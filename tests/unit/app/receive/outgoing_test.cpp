// The receive job's outgoing mail against a scripted SMTP server: a relayed message goes whole
// and names no local file, and a read receipt goes to one address only.
#include "receive/outgoing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "batch_sender.h"
#include "metered_senders.h"
#include "protocol_objects.h"
#include "receive/mailbox.h"
#include "receive_test_support.h"
#include "run_settings.h"
#include "sender_setup.h"
#include "support/loopback_server.h"

namespace {

using receivetest::TempFolder;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

// A mailbox whose current message is a given text, as a retrieval would leave it.
class HeldMessage : public Mailbox {
public:
    explicit HeldMessage(std::string text) { bodyText_ = std::move(text); }
};

// An SMTP server that takes one message from the sender to exactly these recipients.
ServerScript oneMessageTo(const std::string& from, const std::vector<std::string>& recipients) {
    ServerScript script;
    script.send("220 relay.test ESMTP\r\n").readLine().send("250 relay.test\r\n");
    script.expectLine("MAIL FROM:<" + from + ">\r\n").send("250 ok\r\n");
    for (const std::string& to : recipients) script.expectLine("RCPT TO:<" + to + ">\r\n").send("250 ok\r\n");
    script.expectLine("DATA\r\n").send("354 go ahead\r\n");
    script.readUntil("\r\n.\r\n").send("250 queued\r\n");
    script.expectLine("QUIT\r\n").send("221 bye\r\n");
    return script;
}

testsupport::ServerOptions shortSteps() {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    return options;
}

// The message text of what the server received: from the line after DATA's to the "." line.
std::string dataOf(const std::string& received) {
    const std::size_t start = received.find("DATA\r\n");
    const std::size_t end = received.find("\r\n.\r\n");
    if (start == std::string::npos || end == std::string::npos) return "<no message>";
    return received.substr(start + 6, end + 5 - (start + 6));
}

class Outgoing : public testing::Test {
protected:
    void SetUp() override {
        RunSettings& s = settings();
        s.smtpHost = "127.0.0.1";
        s.quiet = 1;
    }
    void TearDown() override { smtpObject().replyWaits = Sender::kReplyWaits; }

    // The settings of the job: the test's own record.
    RunSettings& settings() { return settings_; }
    RunSettings settings_;

    // Relays text the way "-relay:" does, to the server's port; the step's result.
    StepResult relay(const std::string& text, const LoopbackServer& server) {
        RunSettings& s = settings();
        s.relayHost = Str(server.host());
        s.smtpPort = Str(server.portText());
        s.headersFromText = 1;
        s.raw = 1;
        configureSender(smtpObject(), s);
        HeldMessage box(text);
        ReceiveRun run(s, box, Str("pop.test"), Str("110"));
        return relayMessage(run);
    }
};

}  // namespace

// A fetched message reaches the relay byte for byte: a line holding only "." (already
// unstuffed by the POP3 reader) is text like any other, and the lines after it follow.
TEST_F(Outgoing, ARelayedMessageGoesWhole) {
    const std::string text =
        "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: dots\r\n\r\n"
        "before\r\n.\r\nafter the dot line\r\n..\r\n.end\r\n";
    LoopbackServer server(oneMessageTo("ann@example.test", {"bob@example.test"}), shortSteps());
    testing::internal::CaptureStderr();
    EXPECT_EQ(relay(text, server), StepResult::Done);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
    // On the wire every line that begins with '.' has it doubled.
    EXPECT_EQ(dataOf(server.received()),
              "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: dots\r\n\r\n"
              "before\r\n..\r\nafter the dot line\r\n...\r\n..end\r\n\r\n\r\n.\r\n");
}

// The user's own header-mode text still ends at its "." line: only fetched mail is exempt.
TEST_F(Outgoing, TheUsersOwnTextStillEndsAtItsDotLine) {
    LoopbackServer server(oneMessageTo("ann@example.test", {"bob@example.test"}), shortSteps());
    RunSettings& s = settings();
    s.raw = 1;
    SmtpClient& smtp = smtpObject();
    configureSender(smtp, s);
    ASSERT_GT(smtp.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 0);
    const Str text("From: ann@example.test\r\nTo: bob@example.test\r\n\r\nkept\r\n.\r\nnot sent\r\n");
    EXPECT_EQ(sendBatch(s, true, text, 1, Str(""), Str(""), Str("")), 1);
    smtp.Disconnect();
    ASSERT_TRUE(server.waitFinished());
    EXPECT_EQ(dataOf(server.received()), "From: ann@example.test\r\nTo: bob@example.test\r\n\r\nkept\r\n\r\n\r\n.\r\n");
}

// "Tolist:", "Cclist:" and "Bcclist:" in a fetched message name no file to read: the lines go
// out as header text, and only the message's own To address is a recipient.
TEST_F(Outgoing, ListLinesOfAFetchedMessageReadNoFile) {
    TempFolder dir;
    const std::string list = dir.file("secret-list.txt");
    receivetest::writeFile(list, "victim@example.test\n");
    std::string head = "From: ann@example.test\r\nTo: bob@example.test\r\n";
    for (const char* keyword : {"Tolist: ", "Cclist: ", "Bcclist: "}) head += keyword + list + "\r\n";
    const std::string text = head + "Subject: lists\r\n\r\nbody\r\n";
    LoopbackServer server(oneMessageTo("ann@example.test", {"bob@example.test"}), shortSteps());
    EXPECT_EQ(relay(text, server), StepResult::Done);
    ASSERT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(dataOf(server.received()), text + "\r\n\r\n.\r\n");
}

// A read receipt goes to the first address of Disposition-Notification-To, however many the
// field lists; a field that names no mailbox sends nothing at all.
TEST_F(Outgoing, AReadReceiptGoesToOneAddressOnly) {
    std::string many = "\"Doe, Jo\" <jo@example.test>";
    for (int i = 0; i < 300; ++i) many += ", user" + std::to_string(i) + "@example.test";
    const struct Case {
        const char* what;
        std::string notificationTo;
        std::string recipient;  // "" when no receipt may go out
    } cases[] = {
        {"300 addresses", many, "jo@example.test"},
        {"empty entries first", " , ,bob@example.test, carol@example.test", "bob@example.test"},
        {"a comment after the address", "bob@example.test (Bob), carol@example.test", "bob@example.test"},
        {"the null address", "<>", ""},
        {"a word without a domain", "nobody", ""},
        {"only a comment", "(no one)", ""},
        {"only separators", ",,,", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerScript script = c.recipient.empty() ? ServerScript().staySilent()
                                                  : oneMessageTo("me@example.test", {c.recipient});
        LoopbackServer server(script, shortSteps());
        RunSettings& s = settings();
        s.smtpPort = Str(server.portText());
        configureSender(smtpObject(), s);
        // A receipt that should not go must not wait long for the silent server's greeting.
        smtpObject().replyWaits = 2;
        HeldMessage box("");
        ReceiveRun run(s, box, Str("pop.test"), Str("110"));
        MessageHeaders headers;
        headers.to = "me@example.test";
        headers.subject = "Hello";
        headers.notificationTo = Str(c.notificationTo);
        testing::internal::CaptureStdout();
        EXPECT_EQ(sendReadReceipt(run, headers), StepResult::Done);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.recipient.empty()) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(server.connectionsAccepted(), 0);
        } else {
            EXPECT_EQ(out, " DONE!");
            ASSERT_TRUE(server.waitFinished());
            for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
            EXPECT_NE(dataOf(server.received()).find("Subject: RECEIPT: Hello (RECEIPT)\r\n"), std::string::npos);
        }
    }
}
