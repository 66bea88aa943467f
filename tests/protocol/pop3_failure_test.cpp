// POP3 failures: "-ERR" at each step, refused arguments, a server that closes or goes silent in
// the middle of an answer, and answers that never end. Nothing is sent after a failure that the
// dialogue does not allow, and no failure leaves the client reading out of step.
#include "protocol/pop3_fixture.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pop3test {
namespace {

using testsupport::ServerScript;

const std::string kMessage = "From: ann@example.test\r\nSubject: Hi\r\n\r\nBody line\r\n";

struct LoginFailure {
    std::string name;
    Dialogue dialogue;  // ends with the refused command
};

class Pop3LoginFailureTest : public Pop3Test, public ::testing::WithParamInterface<LoginFailure> {};

// The first negative answer ends Login with -1, the line stays for LastResponse, and the next
// command is QUIT.
TEST_P(Pop3LoginFailureTest, StopsAtTheNegativeAnswer) {
    start(GetParam().dialogue + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), -1);
    EXPECT_EQ(std::string(client_.LastResponse()), GetParam().dialogue.back().reply);
    EXPECT_TRUE(client_.IsConnected());
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Pop3LoginFailureTest,
    ::testing::Values(
        LoginFailure{"User", {{"USER alice\r\n", "-ERR no such user\r\n"}}},
        LoginFailure{"Pass", {{"USER alice\r\n", "+OK\r\n"}, {"PASS " + kPassword + "\r\n", "-ERR [AUTH] bad password\r\n"}}},
        LoginFailure{"Stat", loginTo("-ERR mailbox locked\r\n")},
        LoginFailure{"StatWithoutCount", loginTo("+OK\r\n")},
        LoginFailure{"List", loginWithList(1, "-ERR list unavailable\r\n")}),
    [](const ::testing::TestParamInfo<LoginFailure>& info) { return info.param.name; });

// A value with a line break would end the command early and start another: nothing is sent for
// it, and the status names the value without showing the password.
TEST_F(Pop3Test, LineBreakInUserOrPasswordIsRefused) {
    start(Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("alice\r\nDELE 1"), Str(kPassword)), Pop3Client::kRefusedLineBreak);
    EXPECT_NE(std::string(client_.LastResponse()).find("user name"), std::string::npos);
    const std::string secret = "pw\nDELE 1";
    EXPECT_EQ(client_.Login(Str(kUser), Str(secret)), Pop3Client::kRefusedLineBreak);
    EXPECT_NE(std::string(client_.LastResponse()).find("password"), std::string::npos);
    EXPECT_EQ(std::string(client_.LastResponse()).find("DELE"), std::string::npos);
    EXPECT_EQ(client_.Login(Str(kUser), Str(std::string_view("pw\0x", 4))), Pop3Client::kRefusedLineBreak);
    finish();
}

TEST_F(Pop3Test, NegativeRetrAndDeleKeepTheSessionInStep) {
    start(loginWithList(2, "+OK\r\n1 10\r\n2 10\r\n.\r\n") +
          Dialogue{{"RETR 1\r\n", "-ERR message is gone\r\n"},
                   {"DELE 2\r\n", "-ERR cannot delete\r\n"},
                   {"RETR 2\r\n", "+OK\r\n" + wireMessage(kMessage)},
                   quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    EXPECT_EQ(client_.Retrieve(1), -1);
    EXPECT_STREQ(client_.LastResponse(), "-ERR message is gone\r\n");
    EXPECT_EQ(client_.DeleteMessage(2), -1);
    EXPECT_EQ(client_.Retrieve(2), 1);
    EXPECT_EQ(client_.Subject(), "Hi");
    finish();
}

TEST_F(Pop3Test, NumbersOutsideTheMailboxSendNothing) {
    start(loginWithList(1, "+OK\r\n1 10\r\n.\r\n") + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    for (int n : {0, -1, 2}) {
        EXPECT_EQ(client_.Retrieve(n), -1) << n;
        EXPECT_EQ(client_.RetrieveHeaders(n), -1) << n;
        EXPECT_EQ(client_.DeleteMessage(n), -1) << n;
    }
    finish();
}

struct BrokenAnswer {
    std::string name;
    std::string partial;  // what the server sends after "+OK" before it fails
    bool silent;          // it then says nothing (else it closes the connection)
};

class Pop3BrokenRetrTest : public Pop3Test, public ::testing::WithParamInterface<BrokenAnswer> {};

// A message cut short is never reported complete, the client does not hang, and it does not
// take the rest of the connection for the next status: it gives the session up.
TEST_P(Pop3BrokenRetrTest, RetrieveFailsAndTheSessionEnds) {
    const BrokenAnswer& c = GetParam();
    const Dialogue opening = loginWithList(1, "+OK\r\n1 60\r\n.\r\n");
    ServerScript script = scriptOf(opening);
    script.expectLine("RETR 1\r\n").send("+OK\r\n" + c.partial);
    if (c.silent) script.staySilent();
    else script.close();
    startScript(script, commandsOf(opening) + "RETR 1\r\n");
    client_.timeout = 1;
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    EXPECT_LE(client_.Retrieve(1), 0);
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_EQ(client_.DeleteMessage(1), -1);  // nothing more goes to the server
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Pop3BrokenRetrTest,
    ::testing::Values(BrokenAnswer{"ClosedInTheHeaders", "From: ann@example.test\r\nSubj", false},
                      BrokenAnswer{"ClosedInTheBody", "Subject: Hi\r\n\r\nfirst line\r\nsecond", false},
                      BrokenAnswer{"ClosedAfterTheStatus", "", false},
                      BrokenAnswer{"SilentInTheBody", "Subject: Hi\r\n\r\nfirst line\r\n", true}),
    [](const ::testing::TestParamInfo<BrokenAnswer>& info) { return info.param.name; });

// A status that never comes (the server closes, or stays silent past the time-out) gives the
// session up: a late answer must not pass for the answer to the next command.
TEST_F(Pop3Test, AMissingStatusEndsTheSession) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "closed");
        const Dialogue opening = loginWithList(2, "+OK\r\n1 10\r\n2 10\r\n.\r\n");
        ServerScript script = scriptOf(opening).expectLine("DELE 1\r\n");
        if (silent) script.staySilent();
        else script.close();
        startScript(script, commandsOf(opening) + "DELE 1\r\n");
        client_.timeout = 1;
        ASSERT_EQ(open(), 1);
        ASSERT_GT(login(), 0);
        EXPECT_LE(client_.DeleteMessage(1), 0);
        EXPECT_FALSE(client_.IsConnected());
        EXPECT_EQ(client_.DeleteMessage(2), -1);  // nothing more goes to the server
        finish();
    }
}

struct EndlessAnswer {
    std::string name;
    std::string start;                       // sent after the RETR status
    std::string endless;                     // then sent again and again ("" stays silent)
    std::chrono::milliseconds pause{0};      // between the endless sends
    std::int64_t byteLimit;
    std::int32_t secondLimit;
    std::string line;                        // the error line
};

class Pop3EndlessRetrTest : public Pop3Test, public ::testing::WithParamInterface<EndlessAnswer> {};

// A message that never ends is given up at a limit of its answer, with a line that names it: the
// retrieval fails, nothing more goes to the server (no DELE), and the client never reads on.
TEST_P(Pop3EndlessRetrTest, IsGivenUpAtTheLimit) {
    const EndlessAnswer& c = GetParam();
    const Dialogue opening = loginWithList(1, "+OK\r\n1 60\r\n.\r\n");
    ServerScript script = scriptOf(opening);
    script.expectLine("RETR 1\r\n").send("+OK\r\n" + c.start);
    if (c.endless.empty()) script.staySilent();
    else script.sendEndlessly(c.endless, c.pause);
    startScript(script, commandsOf(opening) + "RETR 1\r\n");
    std::vector<std::string> errors;
    client_.errorStream = [&errors](std::string_view text) { errors.emplace_back(text); };
    client_.answerByteLimit = c.byteLimit;
    client_.answerSecondLimit = c.secondLimit;
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    EXPECT_LE(client_.Retrieve(1), 0);
    EXPECT_EQ(errors, std::vector<std::string>{c.line});
    EXPECT_EQ(std::string(client_.LastResponse()), c.line + "\r\n");
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_EQ(client_.DeleteMessage(1), -1);
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Pop3EndlessRetrTest,
    ::testing::Values(
        EndlessAnswer{"LinesWithoutTheEndLine", "Subject: Hi\r\n\r\n", "a body line\r\n", {}, 64 * 1024, 60,
                      "The server's answer does not end: more than 65536 bytes, given up"},
        EndlessAnswer{"LineWithoutItsEnd", "Subject: Hi\r\n\r\n", std::string(4096, 'x'), {}, 64 * 1024, 60,
                      "The server's answer does not end: more than 65536 bytes, given up"},
        EndlessAnswer{"EndlessHeader", "Subject: Hi", std::string(4096, ' '), {}, 64 * 1024, 60,
                      "The server's answer does not end: more than 65536 bytes, given up"},
        // Each line comes in time, the answer as a whole does not.
        EndlessAnswer{"Trickle", "Subject: Hi\r\n\r\n", "a body line\r\n", std::chrono::milliseconds(50),
                      Pop3Client::kMaxAnswerBytes, 1, "The server's answer does not end: more than 1 second, given up"},
        // The wait for more is cut to the answer's time left (the connection's time-out is 3 s).
        EndlessAnswer{"Stalled", "Subject: Hi\r\n\r\nfirst line\r\n", "", {}, Pop3Client::kMaxAnswerBytes, 1,
                      "The server's answer does not end: more than 1 second, given up"}),
    [](const ::testing::TestParamInfo<EndlessAnswer>& info) { return info.param.name; });

TEST_F(Pop3Test, ListClosedMidwayEndsTheSession) {
    const Dialogue opening = loginTo("+OK 3 0\r\n");
    startScript(scriptOf(opening).expectLine("LIST\r\n").send("+OK\r\n1 10\r\n2 1").close(),
                commandsOf(opening) + "LIST\r\n");
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), 0);
    EXPECT_FALSE(client_.IsConnected());
    finish();
}

// A LIST answer that goes on far beyond the STAT count is given up; the client does not read on.
TEST_F(Pop3Test, EndlessListAnswerIsGivenUp) {
    std::string endless = "+OK\r\n";
    for (int i = 0; i < Pop3Client::kMaxExtraListLines + 50; ++i) endless += "1 10\r\n";
    const Dialogue opening = loginTo("+OK 1 10\r\n");
    startScript(scriptOf(opening).expectLine("LIST\r\n").send(endless).staySilent(), commandsOf(opening) + "LIST\r\n");
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), -1);
    EXPECT_FALSE(client_.IsConnected());
    finish();
}

}  // namespace
}  // namespace pop3test
