// What the SMTP client does with servers that misbehave (silence, a dropped connection, odd
// replies) and with values that would break a command line (CR, LF or NUL): never a false success,
// never a hang, and nothing on the wire for a refused value.
#include "protocol/smtp_fixture.h"

#include <chrono>
#include <string>
#include <vector>

namespace smtptest {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

const std::string kGreeting = "220 mx.example.test ESMTP\r\n";

// The exchanges up to the 354 that lets the message data come.
ServerScript untilData() {
    // Returned by value, so each case can append its own way of breaking off. The EHLO line is
    // read without a check because it carries the local host name; the other commands must match
    // exactly.
    ServerScript script;
    script.send(kGreeting)
        .readLine()
        .send(kPlainEhloReply)
        .expectLine("MAIL FROM:<" + kSender + ">\r\n")
        .send(kOk)
        .expectLine("RCPT TO:<a@example.test>\r\n")
        .send(kOk)
        .expectLine("DATA\r\n")
        .send("354 go ahead\r\n");
    return script;
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The body size decides whether the whole message is small or far larger than what the server
// reads.
struct BrokenServerCase {
    std::string name;
    ServerScript script;
    std::size_t bodySize;
};

class SmtpBrokenServerTest : public ::testing::TestWithParam<BrokenServerCase> {};

// The send ends with a result that is not above 0, within a bounded time.
TEST_P(SmtpBrokenServerTest, NoFalseSuccessAndNoHang) {
    LoopbackServer server(GetParam().script, serverOptions());
    ASSERT_TRUE(server.listening());
    SmtpClient client;
    prepareClient(client);
    // One reply wait and a two-second time-out replace the larger values of prepareClient, since
    // the silent cases have to run into these limits.
    client.replyWaits = 1;
    client.timeout = 2;
    ASSERT_EQ(openOn(client, server), 1);
    const std::string body(GetParam().bodySize, 'x');
    // The clock starts after a successful Open, so the bound covers the send and the Disconnect
    // that follows on a possibly dead connection.
    const auto started = Clock::now();
    int result = client.SendMessage(Str(kSender), Str(""), Str("a@example.test"), Str("Test"), body.data(),
                                    static_cast<std::uint32_t>(body.size()), Str(""), Str(""), Str(""), Str(""));
    // Zero and negative results both count as failure here, because the cases break off at
    // different points of the exchange.
    EXPECT_LE(result, 0);
    client.Disconnect();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
}

// In the two large cases the server takes 2000 bytes of a body of 4194304, so the connection ends
// long before the message does. The half reply "25" has neither a third digit nor a line end and
// must not be taken for a 250.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpBrokenServerTest,
    ::testing::Values(
        // Takes the whole message and never answers.
        BrokenServerCase{"SilentAfterData", untilData().readUntil("\r\n.\r\n").staySilent(), 100},
        // Reads part of a large message, then closes or resets.
        BrokenServerCase{"ClosesMidData", untilData().readBytes(2000).close(), 4 * 1024 * 1024},
        BrokenServerCase{"ResetsMidData", untilData().readBytes(2000).reset(), 4 * 1024 * 1024},
        // Answers the end of the data with a half line and closes.
        BrokenServerCase{"HalfReplyThenClose", untilData().readUntil("\r\n.\r\n").send("25").close(), 100},
        // Never says 354.
        BrokenServerCase{"SilentAfterDataCommand",
                         ServerScript()
                             .send(kGreeting)
                             .readLine()
                             .send(kPlainEhloReply)
                             .readLine()
                             .send(kOk)
                             .readLine()
                             .send(kOk)
                             .expectLine("DATA\r\n")
                             .staySilent(),
                         100}),
    [](const ::testing::TestParamInfo<BrokenServerCase>& info) { return info.param.name; });

TEST(SmtpSilentServerTest, SilentGreetingOrEhloTimesOut) {
    struct Case {
        ServerScript script;
        std::string commands;  // what the client sent, EHLO's name cut off
    };
    // Disconnect still sends QUIT after a failed Open, so QUIT is expected even when the greeting
    // never came.
    std::vector<Case> cases = {{ServerScript().staySilent(), "QUIT\r\n"},
                               // No HELO after an EHLO that got no answer at all.
                               {ServerScript().send(kGreeting).staySilent(), "EHLO\r\nQUIT\r\n"}};
    for (Case& c : cases) {
        LoopbackServer server(c.script, serverOptions());
        SmtpClient client;
        prepareClient(client);
        client.replyWaits = 1;
        EXPECT_EQ(openOn(client, server), -1);
        EXPECT_EQ(client.Status(), "No reply from the server");
        client.Disconnect();
        std::string received = server.received();
        // Cuts the host name, which differs between machines: "EHLO h\r\n" has its CR at index 6,
        // so two characters go from index 4 and "EHLO\r\n" remains.
        if (received.rfind("EHLO ", 0) == 0) received.erase(4, received.find('\r') - 4);
        EXPECT_EQ(received, c.commands);
    }
}

// ---- odd replies -----------------------------------------------------------------------------------

TEST_F(SmtpDialogueTest, NonNumericReplyToMailGoesOnAndToRcptEnds) {
    // The unreadable answer to MAIL does not stop the send, so RCPT still follows. The one to RCPT
    // does: the result is 0, no DATA goes out, and the status keeps the server's text with its
    // line end.
    start({ehlo(), mail(kSender, "", "hello there\r\n"), rcpt("a@example.test", "what?\r\n"), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("a@example.test"), 0);
    EXPECT_EQ(client_.Status(), "what?\r\n");
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, NonNumericGreetingWithoutFirewallGoesOnToEhlo) {
    // Open succeeds on the EHLO reply although the greeting has no code.
    start({ehlo(), quit()}, "hello, I am not SMTP\r\n");
    EXPECT_EQ(open(), 1);
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, OverlongReplyLineDoesNotPassForTheNextReply) {
    // This line is 3006 bytes long with its line end. If its tail were read as a reply of its own,
    // the client would fall out of step; that the 8BITMIME line behind it is still recognised, and
    // MAIL carries BODY=8BITMIME, shows that it does not.
    const std::string longLine = "250-" + std::string(3000, 'x') + "\r\n";
    start(Dialogue{ehlo(longLine + "250-8BITMIME\r\n250 ok\r\n"), mail(kSender, " BODY=8BITMIME"),
                   rcpt("a@example.test")} +
          dataAndMessage() + Dialogue{quit()});
    client_.eightBit = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.eightBitMimeAnnounced, 1);
    EXPECT_EQ(send("a@example.test"), 1);
    finishExpectingDialogue();
}

TEST(SmtpEndlessReplyTest, ContinuationLinesAreCapped) {
    std::string lines;
    // Each line has the '-' that promises another, so the reply has no final line, and there are
    // ten more than kMaxReplyLines. Open has to give up with -1.
    for (int i = 0; i < SmtpClient::kMaxReplyLines + 10; ++i) lines += "250-more\r\n";
    LoopbackServer server(ServerScript().send(kGreeting).readLine().send(lines).staySilent(), serverOptions());
    SmtpClient client;
    prepareClient(client);
    client.replyWaits = 1;
    EXPECT_EQ(openOn(client, server), -1);
    client.Disconnect();
}

// ---- CR, LF and NUL in command arguments ---------------------------------------------------------

// A NUL ends the command early for a server that reads C strings; what follows it would pass
// for a command of its own.
const std::string kNulThenRset("s@example.test\0RSET", 19);

struct LineBreakCase {
    std::string name;
    std::string from, to, cc, bcc, errorsTo;
    // Last and with a default, so that the line break cases can leave it out and only the NUL
    // cases name their own text.
    std::string held = "a line break";  // what the status names
};

// The fixture already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class LineBreakTest : public SmtpDialogueTest, public ::testing::WithParamInterface<LineBreakCase> {};

TEST_P(LineBreakTest, AddressIsRefusedAndNothingIsSentForIt) {
    const LineBreakCase& c = GetParam();
    // The script knows only EHLO and QUIT, so a MAIL sent before the check of a later field would
    // fail the test.
    start({ehlo(), quit()});
    ASSERT_EQ(open(), 1);
    int result = client_.SendMessage(Str(c.from), Str(""), Str(c.to), Str("Test"), kBody.data(),
                                     static_cast<std::uint32_t>(kBody.size()), Str(""), Str(c.cc), Str(c.bcc),
                                     Str(c.errorsTo));
    EXPECT_EQ(result, SmtpClient::kRefusedLineBreak);
    EXPECT_EQ(client_.Status().rfind("Address contains " + c.held + ": ", 0), 0u) << client_.Status();
    EXPECT_FALSE(contains(client_.Status(), "\r")) << "the status spells control bytes out";
    EXPECT_FALSE(contains(client_.Status(), "\n"));
    EXPECT_FALSE(contains(client_.Status(), std::string(1, '\0')));
    finishExpectingDialogue();  // EHLO and QUIT only
}

// The cases put the bad byte in different fields and positions. A lone CR or LF is enough, and
// SecondCc has it at the very end of the last entry, so neither checking just the first entry nor
// trimming white space beforehand may let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakTest,
    ::testing::Values(
        LineBreakCase{"Sender", "s@example.test\r\nRCPT TO:<evil@example.test>", "a@example.test", "", "", ""},
        LineBreakCase{"ErrorsTo", kSender, "a@example.test", "", "", "e@example.test\nDATA"},
        LineBreakCase{"To", kSender, "a@example.test\r\nRSET", "", "", ""},
        LineBreakCase{"ToInsideBrackets", kSender, "A <a@exa\rmple.test>", "", "", ""},
        LineBreakCase{"SecondCc", kSender, "a@example.test", "b@example.test, c@example.test\n", "", ""},
        LineBreakCase{"Bcc", kSender, "a@example.test", "", "b@example.test\r\nQUIT", ""},
        LineBreakCase{"NulInSender", "A <" + kNulThenRset + ">", "a@example.test", "", "", "", "a NUL byte"},
        LineBreakCase{"NulInErrorsTo", kSender, "a@example.test", "", "", kNulThenRset, "a NUL byte"},
        LineBreakCase{"NulInCc", kSender, "a@example.test", kNulThenRset, "", "", "a NUL byte"},
        LineBreakCase{"NulInBcc", kSender, "a@example.test", "", kNulThenRset, "", "a NUL byte"}),
    [](const ::testing::TestParamInfo<LineBreakCase>& info) { return info.param.name; });

TEST_F(SmtpDialogueTest, LineBreakOrNulInAListEntryIsRefused) {
    start({ehlo(), quit()});
    ASSERT_EQ(open(), 1);
    StrList to, cc, bcc;
    // The To entry is good and only the Bcc entry is bad, yet the whole message is refused: no
    // recipient is served while another is rejected.
    to.Push(Str("a@example.test"));
    bcc.Push(Str("b@example.test\r\nDATA"));
    EXPECT_EQ(client_.SendMessageToLists(Str(kSender), Str(""), to, Str("Test"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), cc, bcc, Str("")),
              SmtpClient::kRefusedLineBreak);
    // The list form's sender (a relayed From:) and entries are held to the same rule for NUL.
    StrList nul, none;
    nul.Push(Str(kNulThenRset));
    EXPECT_EQ(client_.SendMessageToLists(Str(kNulThenRset), Str(""), to, Str("Test"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), none, none, Str("")),
              SmtpClient::kRefusedLineBreak);
    // The status goes on past the NUL: 14 characters of address, the byte spelled as \x00, then
    // RSET, which together stand for the 19 bytes of kNulThenRset.
    EXPECT_EQ(client_.Status(), "Address contains a NUL byte: s@example.test\\x00RSET");
    EXPECT_EQ(client_.SendMessageToLists(Str(kSender), Str(""), nul, Str("Test"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), none, none, Str("")),
              SmtpClient::kRefusedLineBreak);
    // Three refusals leave the session usable, and QUIT is the next command the server sees after
    // EHLO.
    finishExpectingDialogue();
}

TEST_F(SmtpDialogueTest, LineBreakOrNulInEtrnDomainOrLoginIsRefused) {
    // The full reply announces ETRN and AUTH, so the refusals below come from the arguments and
    // not from a missing extension.
    start({ehlo(kFullEhloReply), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Etrn(Str("example.test\r\nDATA")), SmtpClient::kRefusedLineBreak);
    EXPECT_EQ(client_.Login(Str("user\r\n"), Str("secret")), SmtpClient::kRefusedLineBreak);
    EXPECT_EQ(client_.Login(Str("user"), Str("sec\nret")), SmtpClient::kRefusedLineBreak);
    EXPECT_FALSE(contains(client_.Status(), "sec")) << "a refused password is never shown";
    // Built by count, because a string made from a plain literal would end at the NUL.
    const std::string nul(1, '\0');
    EXPECT_EQ(client_.Etrn(Str("example.test" + nul + "QUIT")), SmtpClient::kRefusedLineBreak);
    EXPECT_EQ(client_.Status(), "Domain contains a NUL byte: example.test\\x00QUIT");
    EXPECT_EQ(client_.Login(Str("us" + nul + "er"), Str("secret")), SmtpClient::kRefusedLineBreak);
    EXPECT_EQ(client_.Login(Str("user"), Str("sec" + nul + "ret")), SmtpClient::kRefusedLineBreak);
    // For a password the status names only the field and the kind of byte, whereas the domain
    // above is quoted with its NUL spelled out.
    EXPECT_EQ(client_.Status(), "Password contains a NUL byte");
    finishExpectingDialogue();
}

}  // namespace
}  // namespace smtptest
