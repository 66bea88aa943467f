// Mailbox base operations: constructor defaults, the defaults of every operation, the accessors'
// fallback texts, NextPart and its restart, RetrieveHeaders, Open with a firewall command, the
// masked command echo, and Disconnect clearing the current message.
#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"
#include "unit/receive/memory_mailbox.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerScript;

// LastResponse and BodyText are compared as C strings, and EXPECT_STREQ fails on null against "",
// so both must point to an empty string before anything was received or parsed.
TEST(Mailbox, ConstructorDefaults) {
    MemoryMailbox box;
    EXPECT_EQ(box.timeout, 300);
    EXPECT_EQ(box.sizeExact, 1);
    EXPECT_EQ(box.verboseLevel, 0);
    EXPECT_EQ(box.extractParts, 0);
    EXPECT_EQ(box.retrieveMode, 0);
    EXPECT_TRUE(box.firewallCommand.empty());
    EXPECT_EQ(box.Terminator(), '\n');
    EXPECT_STREQ(box.LastResponse(), "");
    EXPECT_STREQ(box.BodyText(), "");
}

// MemoryMailbox overrides just Read, PeekByte and ReadLine, so these calls run the base class
// versions. A protocol class that leaves one out therefore gets these results: 0 for most of them,
// but 1 from Purge.
TEST(Mailbox, EveryOperationHasItsDefault) {
    MemoryMailbox box;
    // A value other than 0 shows that CurrentMessageId returns the member and no fixed default. It
    // also has to outlast the calls before that check, DeleteMessage and Retrieve among them.
    box.currentMessage = 7;
    Str out;
    EXPECT_EQ(box.Login("u", "p"), 0);
    EXPECT_EQ(box.MessageCount(), 0);
    EXPECT_EQ(box.DeleteMessage(1), 0);
    EXPECT_EQ(box.UndeleteMessage(1), 0);
    EXPECT_EQ(box.Purge(), 1);
    EXPECT_EQ(box.Retrieve(1), 0);
    EXPECT_EQ(box.RetrieveHeaders(1), 0);
    EXPECT_EQ(box.Sort("DATE", ""), 0);
    EXPECT_EQ(box.MessageSize(1), 0);
    EXPECT_EQ(box.FirstUnseen(), 0);
    EXPECT_EQ(box.RecentCount(), 0);
    EXPECT_EQ(box.UidValidity(), 0);
    EXPECT_EQ(box.UidNext(), 0);
    EXPECT_EQ(box.MessageUid(1), 0);
    EXPECT_EQ(box.ResultUid(1), 0);
    EXPECT_EQ(box.CurrentMessageId(), 7);
    EXPECT_EQ(box.MessageFlags(), "\\Seen");
    EXPECT_EQ(box.ListFolders("*"), 0);
    EXPECT_EQ(box.CreateFolder("a"), 0);
    EXPECT_EQ(box.SelectFolder("a"), 0);
    EXPECT_EQ(box.RenameFolder("a", "b"), 0);
    EXPECT_EQ(box.CopyMessage(1, "a", 0), 0);
    EXPECT_EQ(box.MoveMessage(1, "a"), 0);
    EXPECT_EQ(box.DeleteFolder("a"), 0);
    EXPECT_EQ(box.NextFolder(out), 0);
    EXPECT_EQ(box.ReadStatus(), 0);
}

// Each row is parsed by a fresh box, so a value can't carry over from the row before.
TEST(Mailbox, AccessorFallbacks) {
    struct Case {
        const char* message;
        const char* subject;
        const char* from;
        const char* replyTo;
        const char* to;
        const char* date;
        const char* contentType;
    };
    // From and Reply-To stand in for each other when one is missing, and the placeholder appears
    // when both are. The content type is cut at the first ';' but keeps its letter case, so
    // "Text/HTML;charset=utf-8" gives "Text/HTML".
    const Case cases[] = {
        {"\nbody\n", "[no subject]", "[unknown]", "[unknown]", "[unknown]", "[unknown]", "text/plain"},
        {"Reply-To: r@x\n\n", "[no subject]", "r@x", "r@x", "[unknown]", "[unknown]", "text/plain"},
        {"From: f@x\n\n", "[no subject]", "f@x", "f@x", "[unknown]", "[unknown]", "text/plain"},
        {"From: f@x\nReply-To: r@x\nSubject: s\nTo: t@x\nDate: d\nContent-Type: image/png; name=a\n\n", "s", "f@x",
         "r@x", "t@x", "d", "image/png"},
        {"Content-Type: Text/HTML;charset=utf-8\n\n", "[no subject]", "[unknown]", "[unknown]", "[unknown]",
         "[unknown]", "Text/HTML"},
    };
    for (const Case& c : cases) {
        MemoryMailbox box(c.message);
        box.ParseAll();
        EXPECT_EQ(box.Subject(), c.subject) << c.message;
        EXPECT_EQ(box.From(), c.from) << c.message;
        EXPECT_EQ(box.ReplyTo(), c.replyTo) << c.message;
        EXPECT_EQ(box.To(), c.to) << c.message;
        EXPECT_EQ(box.Date(), c.date) << c.message;
        EXPECT_EQ(box.ContentType(), c.contentType) << c.message;
        // No row sets Cc, the notification address or the sensitivity, and these answer with an
        // empty string instead of a placeholder. PartName stays empty even for the row with
        // "name=a", as extraction is off and NextPart was not called.
        EXPECT_EQ(box.Cc(), "");
        EXPECT_EQ(box.NotificationTo(), "");
        EXPECT_EQ(box.Sensitivity(), "");
        EXPECT_EQ(box.PartName(), "");
    }
}

// A message without a priority header gives an empty text, which keeps it apart from one that says
// "normal".
TEST(Mailbox, PriorityTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Importance: high\n\n", "High"}, {"Importance: low\n\n", "Low"},
        {"Importance: normal\n\n", "Normal"}, {"\n", ""}};
    for (const auto& [message, text] : cases) {
        MemoryMailbox box(message);
        box.ParseAll();
        EXPECT_EQ(box.PriorityText(), text) << message;
    }
}

// The parts differ in what they declare: the first has a name and a type, the second a type alone,
// the third neither. A value left over from the part before would therefore show up in the checks.
const char kThreeParts[] =
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain; name=\"one.txt\"\n"
    "\n"
    "first\n"
    "--b\n"
    "Content-Type: image/png\n"
    "\n"
    "second!\n"
    "--b\n"
    "\n"
    "third\n"
    "--b--\n";

TEST(Mailbox, NextPartWalksThePartsAndStartsAgainAfterTheLast) {
    MemoryMailbox box(kThreeParts);
    box.extractParts = 1;
    ASSERT_EQ(box.ParseAll(), 1);
    // The second round makes no new parse. The null at the end of the first round is what puts the
    // walk back to the first part, so a loop that runs until null can be repeated.
    for (int round = 0; round < 2; ++round) {
        const char* data = box.NextPart();
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(data, "first");
        // The line end before the boundary does not belong to the part: "first\n" is stored as
        // "first", 5 bytes.
        EXPECT_EQ(box.currentLength, 5);
        EXPECT_EQ(box.PartName(), "one.txt");
        EXPECT_EQ(box.ContentType(), "text/plain");

        data = box.NextPart();
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(data, "second!");
        EXPECT_EQ(box.currentLength, 7);
        // This part has no name, so "one.txt" from the part before must be gone.
        EXPECT_EQ(box.PartName(), "");
        EXPECT_EQ(box.ContentType(), "image/png");

        data = box.NextPart();
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(data, "third");
        EXPECT_EQ(box.PartName(), "");
        EXPECT_EQ(box.ContentType(), "text/plain");  // a part without a type

        // After the last part: null, and the last part's length, name and type stay.
        EXPECT_EQ(box.NextPart(), nullptr);
        EXPECT_EQ(box.currentLength, 5);
        EXPECT_EQ(box.ContentType(), "text/plain");
    }
}

// One part is taken before the second parse. If the position were kept, the last call would give
// "second!" instead of "first".
TEST(Mailbox, NextPartStartsAtTheFirstPartAfterEachParse) {
    MemoryMailbox box(kThreeParts);
    box.extractParts = 1;
    box.ParseAll();
    ASSERT_NE(box.NextPart(), nullptr);
    box.SetInput(kThreeParts);
    box.ParseAll();
    EXPECT_STREQ(box.NextPart(), "first");
}

// A mailbox whose Retrieve records the mode it ran in.
class RecordingMailbox : public MemoryMailbox {
public:
    // RetrieveHeaders reaches this override through the virtual call. The sign of n chooses
    // success or failure, so the caller can be tested with both results.
    int Retrieve(int n) override {
        seenMode = retrieveMode;
        return n > 0 ? 1 : -1;
    }
    // Stays -1 if Retrieve was not called at all, which no mode used in the test equals.
    int seenMode = -1;
};

// The mode is switched to 1 just for the inner call. It must come back after a failed Retrieve
// too, and to whatever value it had, hence the 5 beside 0 and 1. The result of Retrieve is passed
// on unchanged.
TEST(Mailbox, RetrieveHeadersRunsRetrieveInHeaderModeAndRestoresTheMode) {
    for (int before : {0, 1, 5}) {
        for (int n : {1, -1}) {
            RecordingMailbox box;
            box.retrieveMode = before;
            EXPECT_EQ(box.RetrieveHeaders(n), n > 0 ? 1 : -1);
            EXPECT_EQ(box.seenMode, 1);
            EXPECT_EQ(box.retrieveMode, before);
        }
    }
}

// Parsing with extractParts set puts retrieveMode back to 0, while parsing without it leaves the
// mode alone.
TEST(Mailbox, ParseWithExtractionResetsRetrieveMode) {
    MemoryMailbox box("Subject: x\n\nbody\n");
    box.retrieveMode = 1;
    box.extractParts = 1;
    box.ParseAll();
    EXPECT_EQ(box.retrieveMode, 0);
    // The first parse has consumed the buffer, so the input is set again. SetInput rewinds the
    // buffer but touches neither retrieveMode nor extractParts, which are set by hand.
    box.SetInput("Subject: x\n\nbody\n");
    box.retrieveMode = 1;
    box.extractParts = 0;
    box.ParseAll();
    EXPECT_EQ(box.retrieveMode, 1);
}

// Open sends the firewall text first; the echo shows commands, masking what follows maskFrom.
class CommandMailbox : public Mailbox {
public:
    // Gives the test a way to call SendCommand directly. The default position npos lies past the
    // end of any command, so nothing is masked.
    int Command(std::string_view command, std::size_t maskFrom = std::string_view::npos) {
        return SendCommand(command, maskFrom);
    }
};

TEST(Mailbox, OpenSendsTheFirewallCommandAndTheEchoMasksSecrets) {
    // The script expects the firewall text with CR LF although firewallCommand is set without it,
    // so Open has to add the line end.
    LoopbackServer server(ServerScript().expectLine("CONNECT mail.example 110\r\n").expectLine("PASS hidden\r\n").close());
    ASSERT_TRUE(server.listening());
    CommandMailbox box;
    box.firewallCommand = "CONNECT mail.example 110";
    box.verboseLevel = 1;
    // The capture starts before Open because the firewall text is already echoed there.
    testing::internal::CaptureStdout();
    EXPECT_EQ(box.Open(Str(server.host()), Str(server.portText()), Str(), 0), 1);
    EXPECT_EQ(box.host, Str(server.host()));
    // The mask starts at 5, right after "PASS ". The result counts the bytes sent, 11 for "PASS
    // hidden" and 2 for CR LF, and not those of the masked echo.
    EXPECT_EQ(box.Command("PASS hidden\r\n", 5), 13);
    const std::string shown = testing::internal::GetCapturedStdout();
    // Six hidden characters appear as four stars, so the echo does not give away their number. The
    // line end after them is still shown.
    EXPECT_EQ(shown, "CONNECT mail.example 110\r\nPASS ****\r\n");
    EXPECT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
    box.Disconnect();
    EXPECT_FALSE(box.IsConnected());
}

// Nothing listens on the port, so the connect fails. The caller gets the negative result from Open
// and the box is left unconnected.
TEST(Mailbox, OpenReturnsTheConnectFailure) {
    CommandMailbox box;
    const int result = box.Open("127.0.0.1", Str(std::to_string(LoopbackServer::unusedPort())), Str(), 0);
    EXPECT_LT(result, 0);
    EXPECT_FALSE(box.IsConnected());
}

TEST(Mailbox, DisconnectClearsTheCurrentMessage) {
    // kThreeParts begins with its Content-Type line, so the three fields put in front join the
    // same header block.
    MemoryMailbox box(std::string("Subject: s\nTo: t\nCc: c\n") + kThreeParts);
    box.extractParts = 1;
    box.ParseAll();
    // Taking one part sets a current name and type, which Disconnect then has to clear. Two parts
    // are still to come at that point, so the null from NextPart at the end means that the list
    // itself was emptied.
    ASSERT_NE(box.NextPart(), nullptr);
    box.Disconnect();
    EXPECT_EQ(box.Subject(), "[no subject]");
    EXPECT_EQ(box.To(), "[unknown]");
    EXPECT_EQ(box.Cc(), "");
    EXPECT_EQ(box.PartName(), "");
    EXPECT_EQ(box.ContentType(), "text/plain");
    EXPECT_STREQ(box.BodyText(), "");
    EXPECT_EQ(box.NextPart(), nullptr);
}

// The marks a list reads to leave automatic mail alone come from the message's own header only:
// a quoted message or a part saying "Precedence: bulk" is no mark of the message.
TEST(Mailbox, TheMarksOfAutomaticMail) {
    // The part repeats Precedence and X-Loop with other values, so a parser that read them there
    // would give "bulk" or a third loop address.
    MemoryMailbox box(
        "From: a@x\nAuto-Submitted: auto-replied\nPrecedence: list\nList-Id: Team <team.x>\n"
        "X-Loop: one@x\nX-Loop: two@x\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\nPrecedence: bulk\nX-Loop: part@x\n\nreport\n--b--\n");
    box.ParseAll();
    EXPECT_EQ(box.AutoSubmitted(), "auto-replied");
    EXPECT_EQ(box.Precedence(), "list");
    EXPECT_EQ(box.ListId(), "Team <team.x>");
    // Repeated X-Loop fields are joined with a comma in their order, so an address in any of them
    // can be found.
    EXPECT_EQ(box.XLoop(), "one@x,two@x");
    EXPECT_EQ(box.ReportType(), "delivery-status");

    // Here the mark stands in the part alone, so all five accessors must stay empty. The report
    // type is empty as well, since this Content-Type has no report-type parameter.
    MemoryMailbox plain("From: a@x\nContent-Type: multipart/mixed; boundary=b\n\n--b\nX-Loop: p@x\n\nx\n--b--\n");
    plain.ParseAll();
    EXPECT_EQ(plain.AutoSubmitted(), "");
    EXPECT_EQ(plain.Precedence(), "");
    EXPECT_EQ(plain.ListId(), "");
    EXPECT_EQ(plain.XLoop(), "");
    EXPECT_EQ(plain.ReportType(), "");
}

}  // namespace
