// International addresses on the SMTP wire: SMTPUTF8 on MAIL FROM only when an address has a
// local part in UTF-8 and the server announced it, the refusal (nothing sent) when it did not,
// A-label domains in the envelope otherwise, and the DSN form of a UTF-8 ORCPT.
#include "protocol/smtp_fixture.h"

#include <string>

#include "net/idn.h"

namespace smtptest {
namespace {

const std::string kUtf8Ehlo = "250-mx.example.test\r\n250-8BITMIME\r\n250-DSN\r\n250 SMTPUTF8\r\n";
const std::string kJorg = "j\xC3\xB6rg@example.test";  // jörg@

TEST_F(SmtpDialogueTest, Utf8AddressGoesOutUnderSmtpUtf8) {
    start(Dialogue{ehlo(kUtf8Ehlo), mail(kSender, " SMTPUTF8"), rcpt(kJorg)} + dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("J\xC3\xB6rg <" + kJorg + ">"), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 1u);
    // The header keeps the address in UTF-8 (RFC 6532); the name is an encoded word.
    EXPECT_TRUE(contains(t.messages[0], "To: =?us-ascii?q?J=C3=B6rg?= <" + kJorg + ">\r\n")) << t.messages[0];
}

TEST_F(SmtpDialogueTest, Utf8SenderWithEightBitBodyTakesBothParameters) {
    start(Dialogue{ehlo(kUtf8Ehlo), mail(kJorg, " BODY=8BITMIME SMTPUTF8"), rcpt("a@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    client_.eightBit = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.SendMessage(Str(kJorg), Str(""), Str("a@example.test"), Str("Test"), kBody.data(),
                                  static_cast<std::uint32_t>(kBody.size()), Str(""), Str(""), Str(""), Str("")),
              1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, AsciiMailGetsNoSmtpUtf8EvenWhenAnnounced) {
    start(Dialogue{ehlo(kUtf8Ehlo), mail(), rcpt("a@example.test")} + dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("J\xC3\xB6rg <a@example.test>"), 1);  // a UTF-8 name needs no SMTPUTF8
    finishExpectingDialogue();
}

// Whichever address holds the UTF-8 (recipient, Cc, Bcc, a listed '!' entry, Errors-To), a server
// without SMTPUTF8 is sent nothing for the message, and the status names the address.
TEST_F(SmtpDialogueTest, WithoutSmtpUtf8TheMessageIsRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string to, cc, bcc, errorsTo;
    };
    const std::string j = kJorg;
    const Case cases[] = {
        {j, "", "", ""},
        {"a@example.test", j, "", ""},
        {"a@example.test", "", j, ""},
        {"a@example.test, !" + j, "", "", ""},
        {"a@example.test", "", "", j},
    };
    for (const Case& c : cases) {
        start({ehlo("250-mx.example.test\r\n250-8BITMIME\r\n250 DSN\r\n"), quit()});
        ASSERT_EQ(open(), 1);
        EXPECT_EQ(send(c.to, c.cc, c.bcc, c.errorsTo), SmtpClient::kRefusedUtf8Address) << c.to;
        EXPECT_EQ(client_.Status(), "The server does not accept UTF-8 addresses: " + j) << c.to;
        finishExpectingDialogue();
    }
}

TEST_F(SmtpDialogueTest, ListFormIsRefusedTheSameWay) {
    start({ehlo(), quit()});
    ASSERT_EQ(open(), 1);
    StrList to, none;
    to.Push(Str(kJorg));
    EXPECT_EQ(client_.SendMessageToLists(Str(kSender), Str(""), to, Str("Test"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), none, none, Str("")),
              SmtpClient::kRefusedUtf8Address);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, DomainsInTheEnvelopeTakeTheirALabels) {
    if (!IdnAvailable()) GTEST_SKIP() << "built without libidn2";
    start(Dialogue{ehlo(kUtf8Ehlo), mail(kSender), rcpt("a@xn--bcher-kva.example")} + dataAndMessage() +
          Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@b\xC3\xBC" "cher.example"), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_TRUE(contains(t.messages[0], "To: a@xn--bcher-kva.example\r\n")) << t.messages[0];
}

TEST_F(SmtpDialogueTest, UnderSmtpUtf8DomainsStayAsWritten) {
    start(Dialogue{ehlo(kUtf8Ehlo), mail(kSender, " SMTPUTF8"), rcpt(kJorg), rcpt("b@b\xC3\xBC" "cher.example")} +
          dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send(kJorg + ", b@b\xC3\xBC" "cher.example"), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, ADomainThatIdnaRefusesSendsNothing) {
    start({ehlo(), quit()});
    ASSERT_EQ(open(), 1);
    // U+2488 DIGIT ONE FULL STOP is disallowed, and so is every domain without IDN support.
    EXPECT_EQ(send("a@x\xE2\x92\x88y.example"), SmtpClient::kRefusedDomain);
    EXPECT_EQ(client_.Status().rfind("Invalid international domain name: x\xE2\x92\x88y.example (", 0), 0u)
        << client_.Status();
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, Utf8RecipientsCarryAUtf8Orcpt) {
    start(Dialogue{ehlo(kUtf8Ehlo), mail(kSender, " SMTPUTF8"),
                   rcpt(kJorg, kOk, " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=utf-8;" + kJorg),
                   rcpt("a+b@example.test", kOk, " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=rfc822;a+2Bb@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    client_.deliveryReceipt = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send(kJorg + ", a+b@example.test"), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, EtrnAsksForTheALabelForm) {
    if (!IdnAvailable()) GTEST_SKIP() << "built without libidn2";
    start({ehlo("250-mx\r\n250 ETRN\r\n"), {"ETRN xn--bcher-kva.example\r\n", "250 queuing started\r\n"}, quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Etrn(Str("b\xC3\xBC" "cher.example")), 1);
    finishExpectingDialogue();
}

}  // namespace
}  // namespace smtptest
