// Fetching: a message's literal read by its exact size, FLAGS before or after it, untagged data
// before, between and after, a FETCH for the wrong message, a missing answer, a server that
// closes or stalls during the literal; the header-only PEEK; the structure and a decoded part.
#include "protocol/imap_client_fixture.h"

#include <chrono>
#include <functional>
#include <string>

#include "receive/part_descriptor.h"

namespace imaptest {
namespace {

using testsupport::ServerScript;

// Header, empty line, then a body of two CRLF lines: 62 bytes in all, 20 of them body. The client
// must split at the empty line and hand out the body with plain LF.
const std::string kMessage = "Subject: Hello\r\nFrom: ann@example.test\r\n\r\nline one\r\nline two\r\n";
// The body of kMessage as BodyText() must return it: the two CR bytes are gone, so it is 18 bytes
// long and not 20.
const std::string kBody = "line one\nline two\n";

// Puts bytes in the IMAP literal form, the count in braces, CRLF, then the raw bytes. The count
// covers only what follows that CRLF: "two\r\nlines" becomes {10}, since CR and LF count as a byte
// each.
std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

struct AnswerCase {
    std::string name;
    std::string answer;  // the untagged part of the FETCH answer (tag 5)
    // Expected MessageFlags(): the text inside the parentheses of FLAGS, with its backslashes and
    // without the parentheses; empty for FLAGS ().
    std::string flags;
    // Expected MessageCount() after the fetch. The folder is selected with one message, so any
    // other value must come from an untagged EXISTS inside the answer.
    int countAfter;
};

// Adds the parameter to the common fixture, so these cases share start() and finish() with the
// plain tests. GoogleTest builds a new fixture object for each case, so no client or server state
// passes from one to the next.
class ImapClientFetchAnswerTest : public ImapClientTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ImapClientFetchAnswerTest, MessageFlagsAndTablesComeOutRight) {
    const AnswerCase& c = GetParam();
    // Tags are counted by hand: loggedIn() uses 1 and 2, selectInbox(3, ...) uses 3 for SELECT and
    // 4 for the size fetch, so the first command of a test carries tag 5. An exchange added before
    // it shifts all later tags.
    start(loggedIn() + selectInbox(3, {static_cast<int>(kMessage.size())}) +
          Dialogue{{tagged(5, "FETCH 1 (UID FLAGS BODY[])"), c.answer + tagged(5, "OK Fetch completed")},
                   {tagged(6, "STORE 1 +FLAGS (\\Deleted)"), tagged(6, "OK")},
                   logout(7)});
    openLoginSelect();
    ASSERT_EQ(client_.Retrieve(1), 1) << client_.ErrorText();
    EXPECT_EQ(client_.Subject(), "Hello");
    EXPECT_EQ(client_.From(), "ann@example.test");
    EXPECT_EQ(std::string(client_.BodyText()), kBody);
    // The length is that of the converted body, 18 here, not the 62 bytes announced in the
    // literal.
    EXPECT_EQ(client_.currentLength, static_cast<std::int64_t>(kBody.size()));
    EXPECT_EQ(client_.MessageFlags(), Str(c.flags));
    // selectInbox() hands out UIDs from 101 upwards, so message 1 has UID 101.
    EXPECT_EQ(client_.CurrentMessageId(), 101);
    EXPECT_EQ(client_.MessageCount(), c.countAfter);
    // Had the fetch left part of its answer unread, the client would meet those bytes here instead
    // of the reply to tag 6.
    EXPECT_EQ(client_.DeleteMessage(1), 1);  // the dialogue is still in step
    finish();
}

// Each case moves one thing around the literal. In UntaggedBetweenLiteralAndCompletion a second
// FETCH for message 1 arrives after the message with \Seen \Flagged: the flags of the answer that
// carried the body stay, while EXISTS lifts the count from 1 to 2. In UntaggedBeforeTheAnswer the
// flags of message 2 must not be taken for message 1, and the LIST line holds a literal of its
// own, "Odd " with its trailing space making up the 4 bytes. LiteralInTheTail has a line break
// inside a literal that follows the flags, which must not end the answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImapClientFetchAnswerTest,
    ::testing::Values(
        AnswerCase{"FlagsBeforeTheLiteral", "* 1 FETCH (UID 101 FLAGS (\\Seen) BODY[] " + literal(kMessage) + ")\r\n", "\\Seen", 1},
        AnswerCase{"FlagsAfterTheLiteral", "* 1 FETCH (UID 101 BODY[] " + literal(kMessage) + " FLAGS (\\Seen \\Answered))\r\n",
                   "\\Seen \\Answered", 1},
        AnswerCase{"UntaggedBetweenLiteralAndCompletion",
                   "* 1 FETCH (UID 101 FLAGS (\\Seen) BODY[] " + literal(kMessage) +
                       ")\r\n* 2 EXISTS\r\n* 2 RECENT\r\n* 1 FETCH (FLAGS (\\Seen \\Flagged))\r\n* OK [UIDNEXT 4393] next\r\n",
                   "\\Seen", 2},
        AnswerCase{"UntaggedBeforeTheAnswer",
                   "* 3 EXISTS\r\n* 2 FETCH (FLAGS (\\Deleted))\r\n* LIST () \"/\" {4}\r\nOdd \r\n"
                   "* 1 FETCH (UID 101 FLAGS () BODY[] " +
                       literal(kMessage) + ")\r\n",
                   "", 3},
        // Another attribute's literal makes the untagged line grow while it is completed; what
        // was parsed of it before must not be used after.
        AnswerCase{"OtherLiteralBeforeTheAnswer",
                   "* 1 FETCH (UID 101 X-EXTRA " + literal(std::string(200, 'x')) + ")\r\n* 1 FETCH (UID 101 FLAGS (\\Seen) BODY[] " +
                       literal(kMessage) + ")\r\n",
                   "\\Seen", 1},
        AnswerCase{"LiteralInTheTail", "* 1 FETCH (UID 101 BODY[] " + literal(kMessage) + " FLAGS (\\Seen) X-NOTE " +
                                           literal("two\r\nlines") + ")\r\n",
                   "\\Seen", 1}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(ImapClientTest, LargeLiteralIsReadByItsExactSize) {
    // 4000 short lines and the long one add up to 386892 bytes, so the literal cannot arrive in
    // one small read.
    std::string body;
    for (int i = 0; i < 4000; ++i) body += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\r\n";
    body += std::string(100000, 'y') + "\r\n";  // one line longer than the response buffer
    const std::string message = "Subject: Big\r\n\r\n" + body;
    // FLAGS stands behind the literal on purpose: it is found only if reading stops at exactly the
    // announced byte, neither earlier nor later.
    start(loggedIn() + selectInbox(3, {static_cast<int>(message.size())}) +
          Dialogue{{tagged(5, "FETCH 1 (UID FLAGS BODY[])"),
                    "* 1 FETCH (UID 101 BODY[] " + literal(message) + " FLAGS (\\Seen))\r\n" + tagged(5, "OK")},
                   logout(6)});
    openLoginSelect();
    ASSERT_EQ(client_.Retrieve(1), 1) << client_.ErrorText();
    EXPECT_EQ(client_.Subject(), "Big");
    std::string expected = body;
    // Drops the CR of each CRLF. After the erase, at points to the LF, so the next search goes on
    // from there and the loop ends when no pair is left.
    for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(std::string(client_.BodyText()), expected);
    EXPECT_EQ(client_.MessageFlags(), "\\Seen");
    finish();
}

TEST_F(ImapClientTest, HeadersArePeekedAndUidFetchMatchesTheUid) {
    const std::string header = "Subject: Peek\r\nTo: bob@example.test\r\n\r\n";
    // Both answers concern message 2, first by its number and then by its UID 102. The header
    // literal has no body behind its empty line.
    start(loggedIn() + selectInbox(3, {100, 200}) +
          Dialogue{{tagged(5, "FETCH 2 (UID FLAGS BODY.PEEK[HEADER])"),
                    "* 2 FETCH (UID 102 FLAGS () BODY[HEADER] " + literal(header) + ")\r\n" + tagged(5, "OK")},
                   {tagged(6, "UID FETCH 102 (UID FLAGS BODY[])"),
                    "* 2 FETCH (UID 102 FLAGS (\\Seen) BODY[] " + literal(kMessage) + ")\r\n" + tagged(6, "OK")},
                   logout(7)});
    openLoginSelect();
    // Sets the mode for whole messages, so that the PEEK sent next comes from RetrieveHeaders()
    // itself and not from the mode.
    client_.retrieveMode = 0;
    EXPECT_EQ(client_.RetrieveHeaders(2), 1);
    // RetrieveHeaders() must leave the caller's mode as it was; the RetrieveByUid() below relies
    // on it to ask for BODY[] again.
    EXPECT_EQ(client_.retrieveMode, 0);
    EXPECT_EQ(client_.Subject(), "Peek");
    EXPECT_EQ(client_.MessageFlags(), "");
    EXPECT_EQ(client_.RetrieveByUid(102), 1);
    EXPECT_EQ(client_.Subject(), "Hello");
    EXPECT_EQ(client_.CurrentMessageId(), 102);
    // The folder has two messages. The script has no exchange for this call or the next, so a
    // command sent by either would show up in finish() as unexpected bytes.
    EXPECT_EQ(client_.Retrieve(3), -1);  // outside 1..count: nothing sent
    EXPECT_EQ(client_.RetrieveByUid(0), -1);
    finish();
}

// A fetch sent ahead goes out once, leaves the current message as it is until the retrieve of
// the same UID reads the answer, and the dialogue is the one without sending ahead.
TEST_F(ImapClientTest, FetchSentAheadIsReadByTheRetrieveOfItsUid) {
    const std::string second = "Subject: Second\r\n\r\nnext body\r\n";
    // The dialogue has one exchange per UID. A second send for UID 102, or a new FETCH from the
    // retrieve that collects it, would break the comparison in finish().
    start(loggedIn() + selectInbox(3, {static_cast<int>(kMessage.size()), static_cast<int>(second.size())}) +
          Dialogue{{tagged(5, "UID FETCH 101 (UID FLAGS BODY[])"),
                    "* 1 FETCH (UID 101 FLAGS (\\Seen) BODY[] " + literal(kMessage) + ")\r\n" + tagged(5, "OK")},
                   {tagged(6, "UID FETCH 102 (UID FLAGS BODY[])"),
                    "* 2 FETCH (UID 102 FLAGS (\\Seen \\Flagged) BODY[] " + literal(second) + ")\r\n" + tagged(6, "OK")},
                   logout(7)});
    openLoginSelect();
    ASSERT_EQ(client_.RetrieveByUid(101), 1) << client_.ErrorText();
    EXPECT_EQ(client_.SendRetrieveByUid(102), 1);
    EXPECT_EQ(client_.SendRetrieveByUid(102), 1);  // already out: not sent again
    // Tag 5 went to the first retrieve and 6 to the fetch sent ahead; a counter of 7 would mean
    // that the repeated call took a tag as well.
    EXPECT_EQ(client_.TagCounter(), 6u);
    // The answer for UID 102 may already be waiting on the connection, yet subject, body, flags
    // and UID must still be those of message 101.
    EXPECT_EQ(client_.Subject(), "Hello");
    EXPECT_EQ(std::string(client_.BodyText()), kBody);
    EXPECT_EQ(client_.MessageFlags(), "\\Seen");
    EXPECT_EQ(client_.CurrentMessageId(), 101);
    // Sends nothing: it reads the answer to tag 6 and only now replaces the current message.
    ASSERT_EQ(client_.RetrieveByUid(102), 1) << client_.ErrorText();
    EXPECT_EQ(client_.Subject(), "Second");
    EXPECT_EQ(std::string(client_.BodyText()), "next body\n");
    EXPECT_EQ(client_.MessageFlags(), "\\Seen \\Flagged");
    EXPECT_EQ(client_.CurrentMessageId(), 102);
    EXPECT_EQ(client_.SendRetrieveByUid(0), -1);  // no UID: nothing sent
    finish();
}

// Any other command after a fetch sent ahead: the answer (whatever it is) is read to its end and
// dropped first, the current message stays the one retrieved before, and the command follows in
// step.
struct SentAheadCase {
    std::string name;
    std::string answer;  // the whole answer to the fetch sent ahead (tag 6)
    // The command to run while the answer is outstanding. Empty means none, and then the LOGOUT
    // from finish() is the command that has to read the answer first.
    std::function<int(ImapClient&)> next;
    Dialogue after;       // the exchanges from tag 7 on, the LOGOUT included
    std::string subject;  // of the current message afterwards
};

class ImapClientSentAheadTest : public ImapClientTest, public ::testing::WithParamInterface<SentAheadCase> {};

TEST_P(ImapClientSentAheadTest, AnotherCommandFirstReadsTheAnswer) {
    const SentAheadCase& c = GetParam();
    // Three messages, so that UID 103 exists for the AnotherMessage case. The sizes only fill the
    // answer to the size fetch: the message later sent for UID 103 is 25 bytes long, not 50.
    start(loggedIn() + selectInbox(3, {static_cast<int>(kMessage.size()), 40, 50}) +
          Dialogue{{tagged(5, "UID FETCH 101 (UID FLAGS BODY[])"),
                    "* 1 FETCH (UID 101 FLAGS (\\Seen) BODY[] " + literal(kMessage) + ")\r\n" + tagged(5, "OK")},
                   {tagged(6, "UID FETCH 102 (UID FLAGS BODY[])"), c.answer}} +
          c.after);
    openLoginSelect();
    ASSERT_EQ(client_.RetrieveByUid(101), 1) << client_.ErrorText();
    ASSERT_EQ(client_.SendRetrieveByUid(102), 1);
    // An empty std::function converts to false; calling it would throw std::bad_function_call.
    if (c.next) {
        EXPECT_EQ(c.next(client_), 1) << client_.ErrorText();
    }
    EXPECT_TRUE(client_.IsConnected());
    EXPECT_EQ(client_.Subject(), Str(c.subject));
    finish();
    // front() is evaluated only when the check fails, because GoogleTest skips the streamed
    // message on success, so an empty vector is no problem. The check also means that a refused
    // fetch sent ahead reports no error to the stream.
    EXPECT_TRUE(errors_.empty()) << errors_.front();  // the LOGOUT too came out in step
}

// The message that AnotherMessage retrieves; its subject differs from "Hello", so the test sees
// that the current message was replaced.
const std::string kOther = "Subject: Other\r\n\r\nother\r\n";
// Behind the 40 byte literal come the closing parenthesis, an untagged EXISTS and the tagged OK.
// Dropping the answer must go on to that last line; stopping at the end of the literal would leave
// three pieces for the next command to trip over.
const std::string kSecondAnswer = "* 2 FETCH (UID 102 FLAGS (\\Seen) BODY[] " + literal(std::string(40, 'x')) +
                                  ")\r\n* 4 EXISTS\r\n" + tagged(6, "OK Fetch completed");

// Tag 7 is the first after the dropped answer, so a case with a command of its own logs out with
// tag 8. TheHeaderOfTheSameUid asks for the very UID sent ahead, but only for its header: the
// waiting answer holds BODY[], so it does not serve and a new fetch goes out.
INSTANTIATE_TEST_SUITE_P(
    Commands, ImapClientSentAheadTest,
    ::testing::Values(
        SentAheadCase{"Logout", kSecondAnswer, nullptr, {logout(7)}, "Hello"},
        SentAheadCase{"RefusedFetchThenLogout", tagged(6, "NO Message is gone"), nullptr, {logout(7)}, "Hello"},
        SentAheadCase{"Deletion", kSecondAnswer, [](ImapClient& c) { return c.DeleteByUid(101); },
                      {{tagged(7, "UID STORE 101 +FLAGS (\\Deleted)"), tagged(7, "OK")}, logout(8)}, "Hello"},
        SentAheadCase{"TheHeaderOfTheSameUid", kSecondAnswer,
                      [](ImapClient& c) {
                          // Mode 1 turns RetrieveByUid() into a header-only fetch with
                          // BODY.PEEK[HEADER].
                          c.retrieveMode = 1;
                          return c.RetrieveByUid(102);
                      },
                      {{tagged(7, "UID FETCH 102 (UID FLAGS BODY.PEEK[HEADER])"),
                        "* 2 FETCH (UID 102 BODY[HEADER] " + literal("Subject: Head\r\n\r\n") + ")\r\n" + tagged(7, "OK")},
                       logout(8)},
                      "Head"},
        SentAheadCase{"AnotherMessage", kSecondAnswer, [](ImapClient& c) { return c.RetrieveByUid(103); },
                      {{tagged(7, "UID FETCH 103 (UID FLAGS BODY[])"),
                        "* 3 FETCH (UID 103 BODY[] " + literal(kOther) + ")\r\n" + tagged(7, "OK")},
                       logout(8)},
                      "Other"}),
    [](const ::testing::TestParamInfo<SentAheadCase>& info) { return info.param.name; });

// Answers that are not the message asked for: a clear error, and the dialogue stays in step.
struct WrongCase {
    std::string name;
    // Chooses between RetrieveByUid(101) and Retrieve(1). It decides what the client compares: the
    // UID in the answer or the message number after the asterisk.
    bool byUid;
    std::string answer;  // the whole answer to tag 5
    // Text that must occur in the error lines or in the last response. It has to match the
    // client's wording letter by letter, "missmatch" included.
    std::string error;
};

class ImapClientWrongAnswerTest : public ImapClientTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(ImapClientWrongAnswerTest, FailsAndStaysInStep) {
    const WrongCase& c = GetParam();
    start(loggedIn() + selectInbox(3, {50, 60}) +
          Dialogue{{tagged(5, c.byUid ? "UID FETCH 101 (UID FLAGS BODY[])" : "FETCH 1 (UID FLAGS BODY[])"), c.answer},
                   {tagged(6, "STORE 1 +FLAGS (\\Deleted)"), tagged(6, "OK")},
                   logout(7)});
    openLoginSelect();
    EXPECT_EQ(c.byUid ? client_.RetrieveByUid(101) : client_.Retrieve(1), -1);
    // Either place will do, since a refusal by the server may be found as its own reply line, such
    // as "5 NO Message is gone", rather than as an error text.
    EXPECT_TRUE(errorsHold(c.error) || std::string(client_.LastResponse()).find(c.error) != std::string::npos)
        << client_.ErrorText() << " / " << client_.LastResponse();
    // A wrong answer is no reason to hang up: the connection stays open, and the STORE with tag 6
    // must get its own reply.
    EXPECT_TRUE(client_.IsConnected());
    EXPECT_EQ(client_.DeleteMessage(1), 1);
    finish();
}

// OtherUid carries the right message number, 1, and fails on UID 105 alone. In
// OtherUidAfterTheLiteral the UID is known only once the whole body has been read, and the message
// must still be rejected. NoAnswerAtAll completes with OK, which is not enough without a FETCH
// line.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImapClientWrongAnswerTest,
    ::testing::Values(
        WrongCase{"OtherNumber", false, "* 2 FETCH (UID 102 BODY[] " + literal(kMessage) + ")\r\n" + tagged(5, "OK"),
                  "Message nbr missmatch: got = 2, expected = 1"},
        WrongCase{"OtherUid", true, "* 1 FETCH (UID 105 BODY[] " + literal(kMessage) + ")\r\n" + tagged(5, "OK"),
                  "Message nbr missmatch: got = 105, expected = 101"},
        WrongCase{"OtherUidAfterTheLiteral", true, "* 1 FETCH (BODY[] " + literal(kMessage) + " UID 105)\r\n" + tagged(5, "OK"),
                  "Message nbr missmatch: got = 105, expected = 101"},
        // A body behind another literal of the same answer is no empty body: the message is not taken.
        WrongCase{"BodyAfterAnotherLiteral", false,
                  "* 1 FETCH (UID 101 X-EXTRA " + literal(std::string(200, 'x')) + " BODY[] " + literal(kMessage) + ")\r\n" +
                      tagged(5, "OK"),
                  "The body of message 1 came after another literal: it was not read"},
        WrongCase{"NoAnswerAtAll", true, tagged(5, "OK Fetch completed"), "Message missmatch: got = OK, expected = FETCH"},
        WrongCase{"Refused", false, tagged(5, "NO Message is gone"), "5 NO Message is gone"}),
    [](const ::testing::TestParamInfo<WrongCase>& info) { return info.param.name; });

// A server that goes away in the middle of a literal: a result of 0 or below, at once.
TEST_F(ImapClientTest, ServerClosingDuringTheLiteral) {
    // The script is put together by hand because a Dialogue only holds complete exchanges and
    // cannot end a connection in the middle of an answer.
    const Dialogue before = loggedIn() + selectInbox(3, {500});
    ServerScript script = scriptOf(before);
    // Announces 500 bytes and sends the 62 of kMessage, so 438 are missing when the connection
    // closes.
    script.expectLine(tagged(5, "FETCH 1 (UID FLAGS BODY[])"))
        .send("* 1 FETCH (UID 101 BODY[] {500}\r\n" + kMessage)
        .close();
    // The expected bytes end with the FETCH: with the connection gone, finish() must not send a
    // LOGOUT.
    startScripts({script}, {commandsOf(before) + tagged(5, "FETCH 1 (UID FLAGS BODY[])")});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_LE(client_.Retrieve(1), 0);
    // The bound tells a client that notices the close from one that sits waiting for the missing
    // bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_TRUE(errorsHold("Premature end of Retrieve() operation"));
    // Without a connection the call fails outright, and no further command is expected by the
    // script.
    EXPECT_EQ(client_.Retrieve(1), -1);
    finish();
}

TEST_F(ImapClientTest, ServerStallingDuringTheLiteralTimesOut) {
    const Dialogue before = loggedIn() + selectInbox(3, {500});
    ServerScript script = scriptOf(before);
    // Sends 12 of the 500 announced bytes and then keeps the connection open without a word, so
    // only the client's own time-out can end the read.
    script.expectLine(tagged(5, "FETCH 1 (UID FLAGS BODY[])")).send("* 1 FETCH (UID 101 BODY[] {500}\r\nSubject: x\r\n").staySilent();
    startScripts({script}, {commandsOf(before) + tagged(5, "FETCH 1 (UID FLAGS BODY[])")});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    // Lowered from the fixture's 3 only after the folder is selected, so that the set-up keeps the
    // longer time-out.
    client_.timeout = 1;
    EXPECT_LE(client_.Retrieve(1), 0);
    // After a time-out the rest of the literal could still arrive and be mistaken for a reply, so
    // the connection has to be given up.
    EXPECT_FALSE(client_.IsConnected());
    finish();
}

struct EndlessCase {
    std::string name;
    std::string start;                   // the start of the FETCH answer
    std::string endless;                 // then sent again and again
    std::chrono::milliseconds pause{0};  // between the endless sends
    // Becomes answerByteLimit. The number appears in the expected line, so 64 * 1024 has to go
    // with "more than 65536 bytes".
    std::int64_t byteLimit;
    // Becomes answerSecondLimit, a limit on the whole answer. The cases that test bytes set it to
    // 60 so that it does not strike first.
    std::int32_t secondLimit;
    std::string line;  // the error line
};

class ImapClientEndlessAnswerTest : public ImapClientTest, public ::testing::WithParamInterface<EndlessCase> {};

// An answer that does not end (an endless line, endless untagged data, a literal announced far
// beyond the limit) is given up with a line that names the limit; nothing more is read or sent.
TEST_P(ImapClientEndlessAnswerTest, IsGivenUpAtTheLimit) {
    const EndlessCase& c = GetParam();
    const Dialogue before = loggedIn() + selectInbox(3, {500});
    ServerScript script = scriptOf(before);
    script.expectLine(tagged(5, "FETCH 1 (UID FLAGS BODY[])")).send(c.start).sendEndlessly(c.endless, c.pause);
    startScripts({script}, {commandsOf(before) + tagged(5, "FETCH 1 (UID FLAGS BODY[])")});
    openLoginSelect();
    // Both limits are set after SELECT, so the set-up runs with the client's own values and only
    // the FETCH is measured against these.
    client_.answerByteLimit = c.byteLimit;
    client_.answerSecondLimit = c.secondLimit;
    EXPECT_LE(client_.Retrieve(1), 0);
    EXPECT_TRUE(errorsHold(c.line)) << client_.ErrorText();
    EXPECT_FALSE(client_.IsConnected());
    // The client has hung up, so the deletion fails without sending; the expected bytes end with
    // tag 5.
    EXPECT_EQ(client_.DeleteMessage(1), -1);
    finish();
}

// The first three cases pass 65536 bytes in a line, in untagged lines and in a body. The two huge
// ones announce 2147483648, one more than a signed 32-bit integer holds, so the size must not wrap
// to a negative number on its way to the check. Trickle sends 17 bytes every 50 ms, about 340 in a
// second: far below the byte limit, and never quiet long enough for the fixture's time-out of 3,
// so only the limit on seconds can stop it.
INSTANTIATE_TEST_SUITE_P(
    Answers, ImapClientEndlessAnswerTest,
    ::testing::Values(
        EndlessCase{"LineWithoutItsEnd", "* 1 FETCH (UID 101 FLAGS (", std::string(4096, 'x'), {}, 64 * 1024, 60,
                    "The server's answer does not end: more than 65536 bytes, given up"},
        EndlessCase{"UntaggedData", "* 1 FETCH (UID 101)\r\n", "* OK still busy\r\n", {}, 64 * 1024, 60,
                    "The server's answer does not end: more than 65536 bytes, given up"},
        EndlessCase{"BodyLiteral", "* 1 FETCH (UID 101 BODY[] {1000000}\r\n", "Subject: x\r\n", {}, 64 * 1024, 60,
                    "The server's answer does not end: more than 65536 bytes, given up"},
        // Announced beyond the limit: given up before a byte of it is read.
        EndlessCase{"HugeBodyLiteral", "* 1 FETCH (UID 101 BODY[] {2147483648}\r\n", "Subject: x\r\n", {},
                    ImapClient::kMaxAnswerBytes, 60, "The server's answer does not end: more than 268435456 bytes, given up"},
        EndlessCase{"HugeOtherLiteral", "* 1 FETCH (UID 101 X-EXTRA {2147483648}\r\n", "x", {}, ImapClient::kMaxAnswerBytes,
                    60, "The server's answer does not end: more than 268435456 bytes, given up"},
        EndlessCase{"Trickle", "* 1 FETCH (UID 101)\r\n", "* OK still busy\r\n", std::chrono::milliseconds(50),
                    ImapClient::kMaxAnswerBytes, 1, "The server's answer does not end: more than 1 second, given up"}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

TEST_F(ImapClientTest, StructureBecomesNumberedPartLines) {
    // A multipart/mixed holding a multipart/alternative (plain and HTML) and a PDF. The NAME of
    // the PDF is a literal of 10 bytes with a quote inside, so the structure spans two lines on
    // the wire and the parser must take the quote as data and not as the end of a string.
    const std::string structure =
        "((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" 300 10 NIL NIL NIL NIL)"
        "(\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"BASE64\" 900 12 NIL NIL NIL NIL) \"ALTERNATIVE\" "
        "(\"BOUNDARY\" \"a\") NIL NIL NIL)"
        "(\"APPLICATION\" \"PDF\" (\"NAME\" {10}\r\nq\"uote.pdf) NIL NIL \"BASE64\" 45000 NIL "
        "(\"ATTACHMENT\" (\"FILENAME\" \"quote.pdf\")) NIL NIL) \"MIXED\" (\"BOUNDARY\" \"m\") NIL NIL NIL";
    // The second exchange answers a request for message 2 with the structure of message 1, to show
    // that structures are checked against the number asked for.
    start(loggedIn() + selectInbox(3, {46000, 10}) +
          Dialogue{{tagged(5, "FETCH 1 (UID FLAGS BODYSTRUCTURE)"),
                    "* 1 FETCH (UID 101 FLAGS (\\Seen) BODYSTRUCTURE (" + structure + "))\r\n" + tagged(5, "OK Fetch completed")},
                   {tagged(6, "FETCH 2 (UID FLAGS BODYSTRUCTURE)"),
                    "* 1 FETCH (UID 101 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1))\r\n" + tagged(6, "OK")},
                   logout(7)});
    openLoginSelect();
    ASSERT_EQ(client_.FetchStructure(1), 1) << client_.ErrorText();
    std::vector<std::string> lines;
    for (const PartDescriptor& part : client_.PartDescriptors()) lines.push_back(partLine(part));
    // The outermost multipart is listed as TEXT and not numbered. Its children are 1 and 2, and
    // the children of 1 are 1.1 and 1.2; a multipart has no charset or encoding and reports size
    // 0.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "part:TEXT, MIME=MULTIPART/MIXED, charset=, encoding=, size=0",
                         "part:1, MIME=MULTIPART/ALTERNATIVE, charset=, encoding=, size=0",
                         "part:1.1, MIME=TEXT/PLAIN, charset=utf-8, encoding=QUOTED-PRINTABLE, size=300",
                         "part:1.2, MIME=TEXT/HTML, charset=utf-8, encoding=BASE64, size=900",
                         "part:2, MIME=APPLICATION/PDF, charset=, encoding=BASE64, size=45000",
                     }));
    // Stops the test here if the count is wrong, since the next lines index element 4.
    ASSERT_EQ(client_.PartDescriptors().size(), 5u);
    // The name comes from the NAME parameter of the type and the file name from FILENAME of the
    // disposition; they are kept apart even where they differ.
    EXPECT_EQ(client_.PartDescriptors()[4].name, "q\"uote.pdf");
    EXPECT_EQ(client_.PartDescriptors()[4].fileName, "quote.pdf");
    EXPECT_EQ(client_.MessageFlags(), "\\Seen");
    EXPECT_EQ(client_.CurrentMessageId(), 101);
    EXPECT_EQ(client_.FetchStructure(2), -1);
    EXPECT_TRUE(errorsHold("Message nbr missmatch: got = 1, expected = 2"));
    // The failed call must not leave the five parts of message 1 behind, where a caller could take
    // them for those of message 2.
    EXPECT_TRUE(client_.PartDescriptors().empty());
    EXPECT_EQ(client_.FetchStructure(3), -1);  // outside 1..count: nothing sent
    finish();
}

struct PartCase {
    std::string name;
    // Handed to FetchPart() by the caller; the answer to BODY[2] does not name an encoding. The
    // cases use upper and lower case spellings.
    std::string encoding;
    std::string literalBytes;
    std::string decoded;
};

class ImapClientFetchPartTest : public ImapClientTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(ImapClientFetchPartTest, SectionIsDecodedIntoTheBody) {
    const PartCase& c = GetParam();
    start(loggedIn() + selectInbox(3, {5000}) +
          Dialogue{{tagged(5, "UID FETCH 101 (UID FLAGS BODY[2])"),
                    "* 1 FETCH (UID 101 BODY[2] " + literal(c.literalBytes) + " FLAGS (\\Seen))\r\n" + tagged(5, "OK")},
                   logout(6)});
    openLoginSelect();
    ASSERT_EQ(client_.FetchPart(101, Str("2"), Str(c.encoding)), 1) << client_.ErrorText();
    // Built with the explicit length because a decoded part may hold zero bytes, at which a plain
    // C string would end.
    EXPECT_EQ(std::string(client_.BodyText(), client_.BodyLength()), c.decoded);
    EXPECT_EQ(client_.currentLength, static_cast<std::int64_t>(c.decoded.size()));
    EXPECT_EQ(client_.MessageFlags(), "\\Seen");
    finish();
}

// The Base64 text spans two lines that decode to 15 and 4 bytes. The length 19 is spelled out
// because the expected bytes include a zero, where std::string would otherwise stop. In
// QuotedPrintable the = at the line end is a soft break that joins the two lines, while the final
// CRLF is a real one and becomes LF.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ImapClientFetchPartTest,
    ::testing::Values(PartCase{"Base64", "BASE64", "JVBERi0xLjQKJeLjz9MK\r\nAAEC/w==\r\n", std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n\x00\x01\x02\xFF", 19)},
                      PartCase{"QuotedPrintable", "quoted-printable", "caf=C3=A9 au lait=\r\n, s'il vous pla=C3=AEt\r\n",
                               "caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt\n"}),
    [](const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; });

TEST_F(ImapClientTest, SectionThatIsNoSectionIsRefused) {
    // LOGOUT carries tag 3, the first after the login, so the refused calls may neither send
    // anything nor use up a tag.
    start(loggedIn() + Dialogue{logout(3)});
    openAndLogin();
    // The section is placed between the brackets of BODY[...], so a closing bracket in it would
    // end the item early and add a second one.
    EXPECT_EQ(client_.FetchPart(101, Str("1]<0.10> BODY[2"), Str("")), ImapClient::kRefused);
    // A CRLF would end the command line and turn the rest into a command of its own.
    EXPECT_EQ(client_.FetchPart(101, Str("1\r\n3 LOGOUT"), Str("")), ImapClient::kRefused);
    finish();
}

}  // namespace
}  // namespace imaptest
