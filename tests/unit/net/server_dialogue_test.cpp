// The dialogue layer under every protocol: the masked echo of commands, and the bounded reply
// reader that keeps the start of an overlong line and reads its rest away (or gives the line
// up), checked over a scripted in-memory transport with rules small enough to see every piece.
#include "net_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/server_dialogue.h"

namespace {

using nettest::ScriptedTransport;

// One command and what the user is shown of it. maskFrom is the byte offset at which the secret
// starts: 5 after "PASS ", 14 after "AUTHINFO PASS ".
struct EchoCase {
    const char* name;
    std::string command;
    std::size_t maskFrom;
    std::string shown;
};

class MaskedEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(MaskedEchoTest, ShowsTheCommandWithItsSecretMasked) {
    const EchoCase& c = GetParam();
    EXPECT_EQ(ServerDialogue::MaskedEcho(c.command, c.maskFrom), c.shown);
}

// The mask is four stars whatever the length of the secret, even for an empty one, so the echo
// does not give the length away. The command's own line end (CRLF, LF or none) follows the mask.
// An offset past the end, such as 40 in a 6-byte command, leaves the text unmasked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskedEchoTest,
    ::testing::Values(
        EchoCase{"NoSecret", "USER alice\r\n", ServerDialogue::kNoSecret, "USER alice\r\n"},
        EchoCase{"Pop3Password", "PASS s3cret\r\n", 5, "PASS ****\r\n"},
        EchoCase{"NntpPassword", "AUTHINFO PASS s3cret\r\n", 14, "AUTHINFO PASS ****\r\n"},
        EchoCase{"EmptyPasswordStillMasked", "PASS \r\n", 5, "PASS ****\r\n"},
        EchoCase{"BareLfKept", "PASS s3cret\n", 5, "PASS ****\n"},
        EchoCase{"NoLineEnd", "PASS s3cret", 5, "PASS ****"},
        EchoCase{"MaskFromPastTheEnd", "NOOP\r\n", 40, "NOOP\r\n"},
        EchoCase{"WholeLineSecret", "czNjcmV0\r\n", 0, "****\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A dialogue whose transport a test installs, with the reader and the echo open to the test.
class ScriptedDialogue : public ServerDialogue {
public:
    explicit ScriptedDialogue(std::vector<ScriptedTransport::Result> receives) {
        auto owned = std::make_unique<ScriptedTransport>();
        owned->receives.assign(receives.begin(), receives.end());
        // The raw pointer has to be taken before the move below, which leaves owned empty. It
        // stays usable only while the dialogue holds its transport.
        transport = owned.get();
        Establish(std::move(owned), 25);
        timeout = -1;  // the script's end reads as a closed peer at once
    }
    using ServerDialogue::LineRule;
    using ServerDialogue::ReadReplyLine;
    using ServerDialogue::SendCommand;
    bool lineRead() const { return lineRead_; }

    ScriptedTransport* transport;  // owned by the connection
};

// Pieces and the kept start are both 8 bytes, so a line of more than 8 bytes already counts as
// overlong. With three dropped pieces allowed, one read takes 8 + 24 = 32 bytes before the limit
// matters.
ScriptedDialogue::LineRule smallRule(bool restMustEnd) {
    ScriptedDialogue::LineRule rule;
    rule.pieceBytes = 8;
    rule.keptBytes = 8;
    rule.maxDroppedPieces = 3;
    rule.restMustEnd = restMustEnd;
    return rule;
}

// One reply read under a rule. result is positive for a line, 0 when the input ended too early and
// -1 when the line was given up. It is not the length of line: KeptStartAndEnd returns 8 for 23
// kept bytes.
struct LineCase {
    const char* name;
    std::string input;
    ScriptedDialogue::LineRule rule;
    int result;
    std::string line;
    bool lineRead;
    bool connected;
    std::string next;  // what the next line read gives ("" when nothing)
};

class ReplyLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReplyLineTest, KeepsTheStartAndNeverLetsTheRestPassForTheNextLine) {
    const LineCase& c = GetParam();
    // The whole input arrives in a single receive, so the pieces are cut by the rule and not by
    // how the bytes came in.
    ScriptedDialogue dialogue({{c.input}});
    std::string line;
    EXPECT_EQ(dialogue.ReadReplyLine(line, c.rule), c.result);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(dialogue.lineRead(), c.lineRead);
    EXPECT_EQ(dialogue.IsConnected(), c.connected);
    // A second read shows where the first one stopped: a leftover of the overlong line would turn
    // up here in place of the next reply. After a line is given up the connection is closed and
    // there is nothing to read.
    if (c.connected) {
        std::string next;
        dialogue.ReadReplyLine(next, smallRule(false));
        EXPECT_EQ(next, c.next);
    }
}

// 48 bytes without a line end make six pieces of 8. One is kept and three may be dropped, so the
// limit is reached with bytes still waiting; these are what the following read returns when the
// rest need not end.
const std::string kEndless(8 * 6, 'x');  // first piece and more dropped pieces than the rule allows

// Keeps both ends of a long line. For "* 1 FETCH (", 40 letters and " {12}\r\n", the first 16
// bytes are the 11 of the opening and five letters, and the last 7 hold the count in braces.
// maxDroppedPieces 0 sets no limit here: the middle spans several pieces and the line is still
// read.
ScriptedDialogue::LineRule imapLikeRule() {
    ScriptedDialogue::LineRule rule;
    rule.pieceBytes = 8;
    rule.keptBytes = 16;
    rule.keptEndBytes = 7;  // " {12}\r\n"
    rule.maxDroppedPieces = 0;
    rule.restMustEnd = true;
    return rule;
}

// The two RestCutOff cases differ only in restMustEnd. Both keep "+OK 0123" from 14 bytes that end
// without a line end; the lenient rule returns 8 and counts the line as read, the strict one
// returns 0 and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLineTest,
    ::testing::Values(
        LineCase{"ShortLine", "+OK hi\r\n+OK 2\r\n", smallRule(true), 8, "+OK hi\r\n", true, true, "+OK 2\r\n"},
        LineCase{"OverlongLineRestDropped", "250-0123456789abcdef\r\n250 ok\r\n", smallRule(false), 8, "250-0123", true, true,
                 "250 ok\r\n"},
        LineCase{"EndlessLineKeptWhenTheRestNeedNotEnd", kEndless, smallRule(false), 8, "xxxxxxxx", true, true, "xxxxxxxx"},
        LineCase{"EndlessLineGivenUpWhenTheRestMustEnd", kEndless, smallRule(true), -1, "xxxxxxxx", false, false, ""},
        LineCase{"RestCutOffKeepsTheStart", "+OK 0123456789", smallRule(false), 8, "+OK 0123", true, true, ""},
        LineCase{"RestCutOffFailsWhenItMustEnd", "+OK 0123456789", smallRule(true), 0, "+OK 0123", false, true, ""},
        LineCase{"NothingAtAll", "", smallRule(true), 0, "", false, true, ""},
        LineCase{"KeptStartAndEnd", "* 1 FETCH (" + std::string(40, 'a') + " {12}\r\n", imapLikeRule(), 8,
                 "* 1 FETCH (aaaaa {12}\r\n", true, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyLineEchoTest, EveryPieceIsEchoedCleanedWhenTheRuleSaysSo) {
    // The literal is split so that the "c" is not taken into the hex escape. The 17 bytes come as
    // pieces of 8, 8 and 1, which puts the CR and the LF into different pieces.
    ScriptedDialogue dialogue({{"250-ab\x1b" "cdefghij\r\n"}});
    dialogue.verbose = 1;
    ScriptedDialogue::LineRule rule = smallRule(false);
    rule.echoPieces = true;
    std::string line;
    ::testing::internal::CaptureStdout();
    dialogue.ReadReplyLine(line, rule);
    // The echo covers the dropped pieces as well and shows the escape byte as "?", so a server
    // cannot steer the terminal. The line handed to the caller keeps its first 8 bytes unchanged,
    // the escape among them.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "250-ab?cdefghij\r\n");
    EXPECT_EQ(line, "250-ab\x1b" "c");
}

TEST(CommandEchoTest, EchoesMaskedOnlyWhenVerboseAndSendsTheCommandAsItIs) {
    // Zero and the negative level both keep quiet; each positive level echoes.
    for (int verbose : {-1, 0, 1, 3}) {
        ScriptedDialogue dialogue({});
        dialogue.verbose = verbose;
        ::testing::internal::CaptureStdout();
        // The result 13 counts the bytes of the real command, not those of the shorter masked
        // echo.
        EXPECT_EQ(dialogue.SendCommand("PASS s3cret\r\n", 5), 13);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), verbose > 0 ? "PASS ****\r\n" : "") << verbose;
        EXPECT_EQ(dialogue.transport->sent, "PASS s3cret\r\n");
    }
}

}  // namespace
