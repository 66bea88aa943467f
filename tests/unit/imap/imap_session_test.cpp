// The IMAP session both IMAP dialogues share: referrals found in status responses, completions
// judged against their tag, the wait for a continuation or a completion with its bound on
// untagged data, and commands sent piece by piece behind continuation requests, over a peer
// that plays a script of responses and records what was sent.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "imap/imap_session.h"

namespace {

struct ReferralCase {
    const char* name;
    std::string line;
    bool found;
    // The empty defaults let the rows that expect no referral stop after found.
    std::string url{}, user{}, host{}, port{};
};

class ReferralOfTest : public ::testing::TestWithParam<ReferralCase> {};

TEST_P(ReferralOfTest, FindsTheReferralCodeOfAStatusResponse) {
    const ReferralCase& c = GetParam();
    const std::optional<imap::StatusReferral> referral = imap::ReferralOf(c.line);
    ASSERT_EQ(referral.has_value(), c.found);
    // Without a referral the optional is empty, so the comparisons below must not run.
    if (!c.found) return;
    EXPECT_EQ(referral->url, c.url);
    EXPECT_EQ(referral->target.user, c.user);
    EXPECT_EQ(referral->target.host, c.host);
    EXPECT_EQ(referral->target.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReferralOfTest,
    ::testing::Values(
        ReferralCase{"Greeting", "* BYE [REFERRAL imap://h.example/] go\r\n", true, "imap://h.example/", "", "h.example", ""},
        ReferralCase{"LoginRefusal", "2 NO [REFERRAL IMAP://bob;AUTH=*@10.0.0.2:1143/] try\r\n", true,
                     "IMAP://bob;AUTH=*@10.0.0.2:1143/", "bob", "10.0.0.2", "1143"},
        ReferralCase{"Ipv6HostStaysInsideTheCode", "* OK [REFERRAL IMAP://user;AUTH=*@[::1]:2143/] there\r\n", true,
                     "IMAP://user;AUTH=*@[::1]:2143/", "user", "::1", "2143"},
        ReferralCase{"EncodedUser", "3 NO [REFERRAL imap://fred%40x;AUTH=*@h/] x\r\n", true, "imap://fred%40x;AUTH=*@h/",
                     "fred@x", "h", ""},
        ReferralCase{"AfterAnotherCode", "2 NO [ALERT] [REFERRAL imap://h/] x\r\n", true, "imap://h/", "", "h", ""},
        ReferralCase{"CodeMustOpenTheText", "* OK hello [REFERRAL imap://h/]\r\n", false},
        ReferralCase{"NoHost", "* OK [REFERRAL IMAP:///] nowhere\r\n", false},
        ReferralCase{"NotAnImapUrl", "* OK [REFERRAL http://h/] x\r\n", false},
        ReferralCase{"HostWithForbiddenCharacters", "* OK [REFERRAL imap://h\x01x/] x\r\n", false},
        ReferralCase{"PortThatIsNoNumber", "* OK [REFERRAL imap://h:imap/] x\r\n", false},
        ReferralCase{"EmptyCode", "* OK [REFERRAL] x\r\n", false},
        ReferralCase{"OtherCode", "* OK [ALERT] x\r\n", false},
        ReferralCase{"ContinuationRequest", "+ [REFERRAL imap://h/]\r\n", false},
        ReferralCase{"UntaggedWithoutTag", "x NO [REFERRAL imap://h/]\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct VerdictCase {
    const char* name;
    std::string line;
    // Ok and Refused both need the command's own tag; OutOfStep is the answer to a line that does
    // not carry it.
    imap::Verdict verdict;
};

class CompletionVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(CompletionVerdictTest, JudgesByTheWordBehindTheCommandsTag) {
    // The tag is fixed at 7, so the number in each row decides whether the line belongs to the
    // command.
    EXPECT_EQ(imap::CompletionVerdict(GetParam().line, 7), GetParam().verdict);
}

// The word is compared whole and in either case: "ok" passes, "OKAY" does not, and an OK further
// along in the text of a NO changes nothing. A tag of "7a" is not read as 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionVerdictTest,
    ::testing::Values(VerdictCase{"Ok", "7 OK done\r\n", imap::Verdict::Ok},
                      VerdictCase{"OkAnyCase", "7 ok\r\n", imap::Verdict::Ok},
                      VerdictCase{"No", "7 NO [ALERT] OK is not the word\r\n", imap::Verdict::Refused},
                      VerdictCase{"Bad", "7 BAD syntax\r\n", imap::Verdict::Refused},
                      VerdictCase{"OkayIsNoOk", "7 OKAY\r\n", imap::Verdict::Refused},
                      VerdictCase{"OtherTag", "6 OK done\r\n", imap::Verdict::OutOfStep},
                      VerdictCase{"NoTag", "* OK done\r\n", imap::Verdict::OutOfStep},
                      VerdictCase{"TagWithLetters", "7a OK done\r\n", imap::Verdict::OutOfStep}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that hands out scripted responses (a read result of 0 when they run out, or the
// failure scripted) and records the echo and every piece sent.
class ScriptedPeer : public imap::SessionPeer {
public:
    // The script is copied into a deque because responses are taken from its front one at a time.
    explicit ScriptedPeer(std::vector<std::string> responses) : responses_(responses.begin(), responses.end()) {}

    int ReadResponse() override {
        // Counts before looking at the script, so a read that fails counts too.
        ++reads;
        if (responses_.empty()) return readFailure;
        current_ = responses_.front();
        responses_.pop_front();
        return 1;
    }
    // The view points into current_, which the next successful ReadResponse overwrites.
    std::string_view Response() const override { return current_; }
    int SendPiece(std::string_view piece) override {
        // The size of sent is the index of the piece about to go out, so 0 makes the first one
        // fail. The default of -1 never matches, and a failed piece is not recorded.
        if (static_cast<int>(sent.size()) == failingPiece) return -10054;
        sent.emplace_back(piece);
        return static_cast<int>(piece.size());
    }
    void EchoWholeCommand(std::string_view text) override { echoes.emplace_back(text); }

    std::vector<std::string> sent;
    std::vector<std::string> echoes;
    int reads = 0;
    int readFailure = 0;
    int failingPiece = -1;  // the piece whose Send fails

private:
    std::deque<std::string> responses_;
    std::string current_;
};

using End = imap::Session::End;

struct AwaitCase {
    const char* name;
    std::vector<std::string> responses;
    bool continuationAwaited;
    End end;
    // The exact number of reads shows that Await stopped at the right response and left the later
    // ones alone.
    int reads;
};

class SessionAwaitTest : public ::testing::TestWithParam<AwaitCase> {};

TEST_P(SessionAwaitTest, ReadsPastUntaggedDataToTheEndOfTheWait) {
    const AwaitCase& c = GetParam();
    ScriptedPeer peer(c.responses);
    // The bound is 2 untagged responses, which the rows below are built around.
    imap::Session session(peer, 2);
    EXPECT_EQ(session.Await(c.continuationAwaited).end, c.end);
    EXPECT_EQ(peer.reads, c.reads);
}

// With a bound of 2, two untagged lines and the completion take three reads. A third untagged line
// ends the wait as Endless on that same third read, and the "4 OK" behind it stays unread. A
// continuation request nobody awaited ends the command instead of being skipped. In ReadFails the
// script is empty at the second read, which returns 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionAwaitTest,
    ::testing::Values(
        AwaitCase{"Completion", {"* 3 EXISTS\r\n", "4 OK\r\n"}, false, End::Completion, 2},
        AwaitCase{"ContinuationAwaited", {"* 3 EXISTS\r\n", "+ go\r\n"}, true, End::Continuation, 2},
        AwaitCase{"ContinuationNotAwaitedEndsTheCommand", {"+ go\r\n"}, false, End::Completion, 1},
        AwaitCase{"RefusedInsteadOfContinued", {"4 NO too big\r\n"}, true, End::Completion, 1},
        AwaitCase{"AsManyUntaggedAsTheBound", {"* a\r\n", "* b\r\n", "4 OK\r\n"}, false, End::Completion, 3},
        AwaitCase{"OneUntaggedTooMany", {"* a\r\n", "* b\r\n", "* c\r\n", "4 OK\r\n"}, false, End::Endless, 3},
        AwaitCase{"ReadFails", {"* a\r\n"}, false, End::ReadFailed, 2}),
    [](const auto& info) { return std::string(info.param.name); });

imap::ImapCommand loginWithLiteral() {
    imap::ImapCommand command(5, "LOGIN");
    // The umlaut takes two bytes in UTF-8, so this value is sent as a literal and announced with
    // its byte count, {5}, not its four letters.
    command.String("j\xc3\xb6rg");
    // The second argument marks the value as secret, which masks it in the echo but not in what is
    // sent.
    command.String("s3cret", true);
    // End adds the closing line break and has to come after the last argument.
    command.End();
    return command;
}

TEST(SessionSendTest, EachLiteralGoesOutBehindItsContinuationRequest) {
    // The untagged line comes first to show that the wait for the continuation reads past it.
    ScriptedPeer peer({"* OK noise\r\n", "+ go on\r\n"});
    imap::Session session(peer, 10);
    // The script holds no completion, and Send still succeeds: it returns once the last piece is
    // out and leaves reading the completion to its caller.
    EXPECT_EQ(session.Send(loginWithLiteral()).end, End::Sent);
    // The second piece starts with the literal's bytes and carries the rest of the command behind
    // them.
    EXPECT_EQ(peer.sent, (std::vector<std::string>{"5 LOGIN {5}\r\n", "j\xc3\xb6rg \"s3cret\"\r\n"}));
    // The echo is a single line for the whole command; the line break after {5} appears as a
    // blank.
    EXPECT_EQ(peer.echoes, (std::vector<std::string>{"5 LOGIN {5} j\xc3\xb6rg \"****\"\r\n"}));
}

TEST(SessionSendTest, ARefusalBeforeTheLiteralKeepsItFromTheWire) {
    ScriptedPeer peer({"5 NO [ALERT] no\r\n"});
    imap::Session session(peer, 10);
    // The tagged NO arrives where the continuation was awaited, so the command is over and the
    // piece with the user name and password is never sent.
    EXPECT_EQ(session.Send(loginWithLiteral()).end, End::Completion);
    EXPECT_EQ(peer.sent, (std::vector<std::string>{"5 LOGIN {5}\r\n"}));
}

TEST(SessionSendTest, AFailedSendEndsTheCommandWithItsResult) {
    ScriptedPeer peer({"+ go on\r\n"});
    peer.failingPiece = 0;
    imap::Session session(peer, 10);
    const imap::Session::Step step = session.Send(loginWithLiteral());
    EXPECT_EQ(step.end, End::SendFailed);
    // The result of the failed send is passed through unchanged, and no response is awaited for a
    // piece that did not go out.
    EXPECT_EQ(step.result, -10054);
    EXPECT_EQ(peer.reads, 0);
}

TEST(SessionReferralsTest, TheBudgetEndsAfterTheLimitUntilRenewed) {
    ScriptedPeer peer({});
    imap::Session session(peer, 10);
    // Each successful call uses up one referral, so exactly kMaxReferrals calls succeed before the
    // first refusal. Renewing then allows referrals again; without it a chain of referrals stays
    // bounded.
    for (int i = 0; i < imap::kMaxReferrals; ++i) EXPECT_TRUE(session.TakeReferral()) << i;
    EXPECT_FALSE(session.TakeReferral());
    session.RenewReferrals();
    EXPECT_TRUE(session.TakeReferral());
}

}  // namespace
