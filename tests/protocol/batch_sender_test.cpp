// Import batches against a scripted SMTP server: how a batch text is cut into items, what each
// item's keyword lines put on the wire, and how the caller's recipients win over the items'.
#include "batch_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol_objects.h"
#include "metered_senders.h"
#include "run_settings.h"
#include "sender_setup.h"
#include "support/loopback_server.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerScript;

// What one item must put on the wire: its envelope, and lines its message text must hold or lack.
struct Delivery {
    std::string from;
    std::vector<std::string> recipients;
    std::vector<std::string> held;
    std::vector<std::string> lacked;
};

// A server that takes the deliveries in order over one connection.
ServerScript taking(const std::vector<Delivery>& deliveries) {
    ServerScript script;
    script.send("220 relay.test ESMTP\r\n").readLine().send("250 relay.test\r\n");
    for (const Delivery& d : deliveries) {
        script.expectLine("MAIL FROM:<" + d.from + ">\r\n").send("250 ok\r\n");
        for (const std::string& to : d.recipients) script.expectLine("RCPT TO:<" + to + ">\r\n").send("250 ok\r\n");
        script.expectLine("DATA\r\n").send("354 go ahead\r\n");
        script.readUntil("\r\n.\r\n").send("250 queued\r\n");
    }
    script.expectLine("QUIT\r\n").send("221 bye\r\n");
    return script;
}

// The message texts the server received, each from the line after DATA's to the "." line.
std::vector<std::string> messagesOf(const std::string& received) {
    std::vector<std::string> texts;
    for (std::size_t at = received.find("DATA\r\n"); at != std::string::npos; at = received.find("DATA\r\n", at)) {
        const std::size_t end = received.find("\r\n.\r\n", at);
        if (end == std::string::npos) break;
        texts.push_back(received.substr(at + 6, end + 5 - (at + 6)));
        at = end;
    }
    return texts;
}

struct Case {
    const char* what;
    std::string text;
    Str to, cc, bcc;  // the caller's recipients
    std::vector<Delivery> deliveries;
    int count;        // what sendBatch returns
    std::string err;  // the lines it writes to the error stream
};

const std::string kAnn = "ann@example.test";

TEST(ImportBatch, ItemsTheirKeywordLinesAndTheCallersRecipients) {
    const std::string first = "From: " + kAnn + "\nTo: bob@example.test\nSubject: first\nImportance: high\n"
                              "Contents:\nline one\n\tcontinued\n";
    const std::string second = "From: " + kAnn + "\nTo: carol@example.test\nCc: dave@example.test\nSubject: second\n"
                               "importance: LOW\nOrganization: Acme\nContents:\ntwo\n";
    const std::string noSubject = "From: " + kAnn + "\nTo: bob@example.test\nContents:\nthree\n";
    const std::string plain = "From: " + kAnn + "\nTo: erin@example.test\nSubject: fourth\nContents:\nfour\n";
    const Case cases[] = {
        {"items, priorities and a rejected item",
         first + "Message:\n" + second + "Message:\n" + noSubject + "Message:\n" + plain,
         Str(""), Str(""), Str(""),
         {{kAnn, {"bob@example.test"},
           {"Subject: first\r\n", "X-Priority: 2 (High)\r\n", "Importance: High\r\n", "\r\nline onecontinued\r\n"},
           {"Organization:"}},
          {kAnn, {"carol@example.test", "dave@example.test"},
           {"Subject: second\r\n", "Organization: Acme\r\n", "X-Priority: 4 (Low)\r\n", "Importance: Low\r\n", "\r\ntwo\r\n"},
           {}},
          // Each item sets the priority afresh: no Importance line is no priority at all.
          {kAnn, {"erin@example.test"}, {"Subject: fourth\r\n", "\r\nfour\r\n"}, {"X-Priority:", "Importance:"}}},
         // The rejected item is named by the "Message:" line that ends it; a continuation line
         // counts as part of the line before it.
         4, "Missing subject, line: 21\n"},
        {"the caller's To drops the item's Cc",
         second, Str("eve@example.test"), Str(""), Str(""),
         {{kAnn, {"eve@example.test"}, {"Subject: second\r\n"}, {}}}, 1, ""},
        {"the caller's Cc keeps the item's To",
         second, Str(""), Str("frank@example.test"), Str(""),
         {{kAnn, {"carol@example.test", "frank@example.test"}, {}, {}}}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ServerOptions options;
        options.stepTimeout = std::chrono::seconds(5);
        LoopbackServer server(taking(c.deliveries), options);
        RunSettings s;
        s.quiet = 1;
        s.importMode = 1;
        SmtpClient& smtp = smtpObject();
        configureSender(smtp, s);
        ASSERT_GT(smtp.Open(Str(server.host()), Str(server.portText()), nullptr, 0), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sendBatch(s, false, Str(c.text), 1, c.to, c.cc, c.bcc), c.count);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        smtp.Disconnect();
        ASSERT_TRUE(server.waitFinished());
        for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
        const std::vector<std::string> texts = messagesOf(server.received());
        ASSERT_EQ(texts.size(), c.deliveries.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (const std::string& line : c.deliveries[i].held)
                EXPECT_NE(texts[i].find(line), std::string::npos) << "item " << i << " lacks " << line << "\n" << texts[i];
            for (const std::string& line : c.deliveries[i].lacked)
                EXPECT_EQ(texts[i].find(line), std::string::npos) << "item " << i << " holds " << line << "\n" << texts[i];
        }
    }
}

}  // namespace
