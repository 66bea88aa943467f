// The SMTP client's transactions: MAIL FROM with BODY=8BITMIME, RCPT TO per recipient (limits,
// ONEX, '!' entries, DSN parameters, refusals), probes, the further passes of one message, RSET,
// and the list form.
#include "protocol/smtp_fixture.h"

#include <string>
#include <vector>

namespace smtptest {
namespace {

// Checks the envelope commands and the message bytes that SmtpClient sends once a session is open.
// Each test writes the whole conversation as a Dialogue, joined with operator+ from mail(), rcpt()
// and dataAndMessage(), then sends through the text form or the list form and compares what the
// server received. Because the scripts are complete, a command left out of one is a claim that the
// client does not send it. Client options are set after start(), which passes the client to
// prepareClient, and before the send they affect.
const std::string kEightBitEhlo = "250-mx\r\n250-8BITMIME\r\n250 DSN\r\n";

// ---- MAIL FROM --------------------------------------------------------------------------------------

struct BodyCase {
    std::string name;
    std::string ehloReply;
    // Copied to client_.eightBit, the caller's wish; the reply above decides whether it can be
    // granted.
    int eightBit;
    // Starts with its own blank, because mail() appends it directly after the closing bracket of
    // the address.
    std::string parameter;  // expected on MAIL FROM
};

class BodyParameterTest : public SmtpDialogueTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyParameterTest, EightBitMimeOnlyWhenAnnouncedAndAsked) {
    const BodyCase& c = GetParam();
    start(Dialogue{ehlo(c.ehloReply), mail(kSender, c.parameter), rcpt("a@example.test")} + dataAndMessage() +
          Dialogue{quit()});
    client_.eightBit = c.eightBit;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test"), 1);
    finishExpectingDialogue();
}

// Both conditions are needed: only the row with the announcement and the flag expects the
// parameter, and the other two each lack one of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyParameterTest,
    ::testing::Values(BodyCase{"AnnouncedInContinuationAndOn", kEightBitEhlo, 1, " BODY=8BITMIME"},
                      BodyCase{"AnnouncedAndOff", kEightBitEhlo, 0, ""},
                      BodyCase{"NotAnnouncedAndOn", kPlainEhloReply, 1, ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST_F(SmtpDialogueTest, ErrorsToIsTheEnvelopeSender) {
    start(Dialogue{ehlo(), mail("bounces@example.test"), rcpt("a@example.test")} + dataAndMessage() +
          Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    // The last argument replaces kSender in MAIL FROM, and only the address between the brackets
    // goes out, without the display name.
    EXPECT_EQ(send("a@example.test", "", "", "Bounces <bounces@example.test>"), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, RefusedSenderEndsTheSend) {
    // QUIT follows the refused MAIL FROM directly, so neither a RCPT TO nor a RSET may be sent.
    start({ehlo(), mail(kSender, "", "553 sender refused\r\n"), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test"), -1);
    EXPECT_EQ(client_.Status(), "553 sender refused\r\n");
    finishExpectingDialogue();
}

// ---- RCPT TO -----------------------------------------------------------------------------------

TEST_F(SmtpDialogueTest, RecipientsAreTheBareAddressesOfToCcAndBcc) {
    // The order of the RCPT lines is part of the check: To first, then Cc, then Bcc.
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test"), rcpt("b@example.test"), rcpt("c@example.test"),
                   rcpt("d@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    // The commas inside the parenthesised comment and the quoted name must not split an entry;
    // otherwise there would be more than four recipients.
    EXPECT_EQ(send("Ann <a@example.test>, b@example.test (Bob, at work)", "\"Carl, C.\" <c@example.test>",
                   "d@example.test"),
              1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_FALSE(contains(t.messages[0], "d@example.test"));  // Bcc stays out of the headers
}

TEST_F(SmtpDialogueTest, BangEntryIsInTheHeaderButGetsNoRcpt) {
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test")} + dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    // Three kinds of entry: the plain one gets header and RCPT, the one with "!" the header only,
    // and the one with a backslash neither.
    EXPECT_EQ(send("a@example.test, !shown@example.test, \\hidden@example.test"), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_TRUE(contains(t.messages[0], "shown@example.test"));
    EXPECT_FALSE(contains(t.messages[0], "hidden@example.test"));
}

TEST_F(SmtpDialogueTest, DsnParametersOnToAndCcButNotBcc) {
    // ORCPT carries the address in xtext, where "+" introduces a hex code. A literal plus
    // therefore has to be written as "+2B", so b+tag becomes b+2Btag, while the address in RCPT TO
    // itself stays unchanged.
    const std::string notify = " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=rfc822;";
    start(Dialogue{ehlo(kEightBitEhlo), mail(), rcpt("a@example.test", kOk, notify + "a@example.test"),
                   rcpt("b+tag@example.test", kOk, notify + "b+2Btag@example.test"), rcpt("c@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    client_.deliveryReceipt = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("A <a@example.test>", "b+tag@example.test", "c@example.test"), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, NoDsnParametersWithoutTheAnnouncement) {
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test")} + dataAndMessage() + Dialogue{quit()});
    // The request alone must not add anything: the scripted RCPT has no parameters.
    client_.deliveryReceipt = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test"), 1);
    finishExpectingDialogue();
}

struct RefusalCase {
    std::string name;
    // Copied to client_.continuePastRejected.
    int continuePast;
    Dialogue afterRefusal;  // what follows the refused RCPT for a@example.test
    // The return value of send(): 1 or -1.
    int result;
};

class RecipientRefusalTest : public SmtpDialogueTest, public ::testing::WithParamInterface<RefusalCase> {};

// To: a (refused), b.
TEST_P(RecipientRefusalTest, RefusedRecipient) {
    const RefusalCase& c = GetParam();
    // The refusal has two lines. If only the first were read, the second would be taken for the
    // reply to the next command.
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test", "550-no such user\r\n550 really\r\n")} + c.afterRefusal +
          Dialogue{quit()});
    client_.continuePastRejected = c.continuePast;
    ASSERT_EQ(open(), 1);
    // The second recipient gives the client somewhere to go on to, which is what tells the two
    // cases apart.
    EXPECT_EQ(send("a@example.test, b@example.test"), c.result);
    finishExpectingDialogue();
}

// With the flag off nothing follows the refusal, so b gets no RCPT and the result is -1. With it
// on the result is 1 although a was refused: a 1 does not mean that every recipient was accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecipientRefusalTest,
    ::testing::Values(RefusalCase{"EndsTheSend", 0, {}, -1},
                      // The whole two-line refusal is read, so b's reply is b's own.
                      RefusalCase{"ContinueFlagGoesOn", 1, Dialogue{rcpt("b@example.test")} + dataAndMessage(), 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(SmtpDialogueTest, RefusedBccNeverEndsTheSend) {
    // Unlike the To case above, no continuePastRejected is set here. Both a permanent 550 and a
    // temporary 451 for a Bcc address are passed over, and the message still goes to a.
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test"), rcpt("x@example.test", "550 no\r\n"),
                   rcpt("y@example.test", "451 later\r\n")} +
          dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test", "", "x@example.test, y@example.test"), 1);
    finishExpectingDialogue();
}

struct ProbeCase {
    std::string name;
    // The server's answer to the second and last RCPT; the first one is accepted in both cases.
    std::string lastReply;
    int result;
};

class ProbeTest : public SmtpDialogueTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, StopsAfterTheRecipientsWithTheLastReply) {
    start({ehlo(), mail(), rcpt("a@example.test"), rcpt("b@example.test", GetParam().lastReply), quit()});
    client_.probe = 1;
    // Keeps a refusal from being what stops the send, so the -1 of the Refused case comes from the
    // last reply of the probe.
    client_.continuePastRejected = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test, b@example.test"), GetParam().result);
    finishExpectingDialogue();  // no DATA
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeTest,
                         ::testing::Values(ProbeCase{"Accepted", "250 ok\r\n", 1},
                                           ProbeCase{"Refused", "550 unknown\r\n", -1}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// ---- passes ---------------------------------------------------------------------------------------

// Five recipients with a limit of two: three complete transactions of 2, 2 and 1.
TEST_F(SmtpDialogueTest, RecipientLimitGivesFurtherPassesOfTheWholeMessage) {
    const std::vector<std::string> r = {"r1@example.test", "r2@example.test", "r3@example.test", "r4@example.test",
                                        "r5@example.test"};
    // Every pass starts again with its own MAIL FROM and sends the full data. With a limit of two,
    // r1 and r2 go first, then r3 and r4, then r5 alone.
    start(Dialogue{ehlo(), mail(), rcpt(r[0]), rcpt(r[1])} + dataAndMessage() + Dialogue{mail(), rcpt(r[2]), rcpt(r[3])} +
          dataAndMessage() + Dialogue{mail(), rcpt(r[4])} + dataAndMessage() + Dialogue{quit()});
    client_.recipientLimit = 2;
    ASSERT_EQ(open(), 1);
    // The comma after r3 has no blank behind it, which must make no difference to the split.
    EXPECT_EQ(send(r[0] + ", " + r[1] + ", " + r[2] + "," + r[3] + ", " + r[4]), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 3u);
    for (const std::string& message : t.messages) {
        EXPECT_TRUE(contains(message, "\r\nSubject: Test\r\n"));
        // The headers list all five recipients in each copy, not just the one or two that the pass
        // delivers to.
        for (const std::string& recipient : r) EXPECT_TRUE(contains(message, recipient)) << recipient;
    }
}

TEST_F(SmtpDialogueTest, OnexSendsEachRecipientItsOwnTransaction) {
    // One limit runs across To, Cc and Bcc: each of the three fields holds one address here, and
    // each address gets a transaction.
    start(Dialogue{ehlo("250-mx\r\n250 ONEX\r\n"), mail(), rcpt("a@example.test")} + dataAndMessage() +
          Dialogue{mail(), rcpt("b@example.test")} + dataAndMessage() + Dialogue{mail(), rcpt("c@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test", "b@example.test", "c@example.test"), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 3u);
    // The copy for the Bcc recipient shows the same To and Cc as the others.
    for (const std::string& message : t.messages) {
        EXPECT_TRUE(contains(message, "a@example.test"));
        EXPECT_TRUE(contains(message, "b@example.test"));
    }
}

TEST_F(SmtpDialogueTest, TrailingCommaOrNonRecipientMakesNoFurtherPass) {
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test")} + dataAndMessage() + Dialogue{quit()});
    // The pass is full after a, so the client has to find out whether a recipient is left. The
    // empty entry, the "!" entry and the blank do not count; otherwise a MAIL FROM without any
    // RCPT would follow.
    client_.recipientLimit = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test,", "!b@example.test, ", ""), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, RefusedMessageEndsThePasses) {
    // The 554 answers the first pass. With a limit of one, b would need a second pass, and the
    // script has none: the client stops and returns -1.
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test")} + dataAndMessage("554 rejected\r\n") + Dialogue{quit()});
    client_.recipientLimit = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test, b@example.test"), -1);
    finishExpectingDialogue();
}

// A send that ended inside a transaction leaves the envelope open on the server: the next one
// starts with RSET. After a completed message none is needed.
TEST_F(SmtpDialogueTest, RsetOnlyAfterAnUnfinishedTransaction) {
    // The RSET belongs to the send for b, not to the failed one: in the EndsTheSend case above,
    // where no further send follows, the refusal is succeeded by QUIT alone.
    start(Dialogue{ehlo(), mail(), rcpt("a@example.test", "550 no\r\n"), {"RSET\r\n", kOk}, mail(),
                   rcpt("b@example.test")} +
          dataAndMessage() + Dialogue{mail(), rcpt("c@example.test")} + dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test"), -1);
    EXPECT_EQ(send("b@example.test"), 1);
    EXPECT_EQ(send("c@example.test"), 1);
    finishExpectingDialogue();
}

// ---- the message data ---------------------------------------------------------------------------

// A bare CR is a line end like a bare LF: it goes out as CR LF, and a "." after it is doubled. A
// server that takes a bare CR for a line end would otherwise read "<CR>.<CR>" as the end of the
// data and the text after it as commands of a transaction nobody asked for. A CR LF that the
// body pieces split between them stays one line end, and the "." that follows it is doubled.
TEST_F(SmtpDialogueTest, BareCrEndsALineAndItsDotLineIsStuffed) {
    struct Case {
        const char* name;
        // The body as handed to the client, and the bytes expected on the wire before the closing
        // sequence.
        std::string body, sent;
    };
    // With one byte less than a piece, the CR is the last byte of the first piece. What follows
    // it, an LF or a ".", starts the next piece, so the client has to remember the CR from one
    // piece to the next.
    const std::string split(Sender::kPieceSize - 1, 'a');  // the CR ends a piece, its LF starts the next
    // In the second row "three" is followed by CR, CR LF, "." and LF. The first CR ends a line by
    // itself and the CR LF ends an empty one, so the dot starts a line and becomes "..", and the
    // bare LF goes out as CR LF.
    const Case cases[] = {
        {"smuggled transaction", "Hi\r.\rMAIL FROM:<evil@example.test>\r\nRCPT TO:<x@example.test>\r\n",
         "Hi\r\n..\r\nMAIL FROM:<evil@example.test>\r\nRCPT TO:<x@example.test>\r\n"},
        {"bare CR and bare LF", "one\rtwo\nthree\r\r\n.\n", "one\r\ntwo\r\nthree\r\n\r\n..\r\n"},
        {"CR LF across pieces", split + "\r\n.x\r\n", split + "\r\n..x\r\n"},
        {"bare CR across pieces", split + "\r.\r\n", split + "\r\n..\r\n"},
    };
    Dialogue dialogue;
    // One transaction per case on a single connection, with no RSET between them because each one
    // completes.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        dialogue = dialogue + Dialogue{mail(), rcpt("a@example.test")} + dataAndMessage();
    }
    start(Dialogue{ehlo()} + dialogue + Dialogue{quit()});
    client_.raw = 1;  // the body as it is: the exact bytes of each case
    ASSERT_EQ(open(), 1);
    for (const Case& c : cases) {
        // Called directly because send() always passes kBody. The length is given separately from
        // the data pointer.
        EXPECT_EQ(client_.SendMessage(Str(kSender), Str(""), Str("a@example.test"), Str(""), c.body.data(),
                                      static_cast<std::uint32_t>(c.body.size()), Str(""), Str(""), Str(""), Str("")),
                  1)
            << c.name;
    }
    Transcript t = finishExpectingDialogue();
    // An assertion that stops the test, since the loop below indexes messages by case.
    ASSERT_EQ(t.messages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The comparison covers the whole message, so with raw set no header may precede the body.
        // After it come two empty lines and the single dot that ends the data.
        EXPECT_EQ(t.messages[i], cases[i].sent + "\r\n\r\n.\r\n") << cases[i].name;
    }
}

// ---- the list form ----------------------------------------------------------------------------------

class SmtpListTest : public SmtpDialogueTest {
protected:
    // Keeps the order of the values, which decides the order of the RCPT commands.
    static StrList listOf(const std::vector<std::string>& values) {
        StrList list;
        for (const std::string& value : values) list.Push(Str(value));
        return list;
    }
    // The list counterpart of send(): same sender, subject and body, and no Errors-To.
    int sendLists(const std::vector<std::string>& to, const std::vector<std::string>& cc = {},
                  const std::vector<std::string>& bcc = {}) {
        StrList toList = listOf(to), ccList = listOf(cc), bccList = listOf(bcc);
        return client_.SendMessageToLists(Str(kSender), Str(""), toList, Str("Test"), kBody.data(),
                                          static_cast<std::uint32_t>(kBody.size()), Str(""), ccList, bccList, Str(""));
    }
};

TEST_F(SmtpListTest, EveryTransactionEndsWithRset) {
    const std::string notify = " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=rfc822;";
    // Differs from the text form in that a RSET follows each completed message, even the last one
    // before QUIT. The limit of two counts across the lists: a and !b fill the first pass and c
    // gets the second.
    start(Dialogue{ehlo(kEightBitEhlo), mail(), rcpt("a@example.test", kOk, notify + "a@example.test"),
                   rcpt("!b@example.test", kOk, notify + "!b@example.test")} +
          dataAndMessage() +
          Dialogue{{"RSET\r\n", kOk}, mail(), rcpt("c@example.test", kOk, notify + "c@example.test")} +
          dataAndMessage() + Dialogue{{"RSET\r\n", kOk}, quit()});
    client_.recipientLimit = 2;
    client_.deliveryReceipt = 1;
    ASSERT_EQ(open(), 1);
    // No entry is skipped in the list form, and Bcc carries the DSN parameters too.
    EXPECT_EQ(sendLists({"A <a@example.test>"}, {"!b@example.test"}, {"c@example.test"}), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 2u);
    for (const std::string& message : t.messages) {
        // rfind with position 0 tests for a prefix, so To and Cc must be the first header lines.
        // The header keeps the name of the entry, while RCPT used the bare address.
        EXPECT_EQ(message.rfind("To: A <a@example.test>\r\nCc: !b@example.test\r\n", 0), 0u) << message;
        EXPECT_FALSE(contains(message, "c@example.test"));
    }
}

TEST_F(SmtpListTest, RefusedRecipientEndsTheSend) {
    // No RSET is scripted after the refusal: the send ends at once with -1, and b is not tried.
    start({ehlo(), mail(), rcpt("a@example.test", "550 no\r\n"), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(sendLists({"a@example.test", "b@example.test"}), -1);
    finishExpectingDialogue();
}

TEST_F(SmtpListTest, EmptyListsSendNothing) {
    start({ehlo(), quit()});
    ASSERT_EQ(open(), 1);
    // Zero differs from both the 1 of a sent message and the -1 of a refusal. Not even MAIL FROM
    // goes out.
    EXPECT_EQ(sendLists({}), 0);
    finishExpectingDialogue();
}

}  // namespace
}  // namespace smtptest
