// A whole POP3 session with the exact bytes the client sends: USER, PASS, STAT, LIST, RETR, TOP,
// DELE, QUIT; the size table LIST fills; the masked PASS echo.
#include "protocol/pop3_fixture.h"

#include <string>

namespace pop3test {
namespace {

const std::string kFirst = "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: First\r\n\r\nHello.\r\n";
const std::string kSecond =
    "From: cat@example.test\r\nSubject: Second\r\n\r\nLine one\r\n.hidden dot\r\n..two dots\r\nLast\r\n";
const std::string kList = "+OK 2 messages\r\n1 " + std::to_string(kFirst.size()) + "\r\n2 " +
                          std::to_string(kSecond.size() + 2) + "\r\n.\r\n";

TEST_F(Pop3Test, WholeSessionSendsExactlyTheseCommands) {
    start(loginWithList(2, kList) +
          Dialogue{{"RETR 1\r\n", "+OK\r\n" + wireMessage(kFirst)},
                   {"TOP 2 1\r\n", "+OK\r\n" + wireMessage("From: cat@example.test\r\nSubject: Second\r\n\r\nLine one\r\n")},
                   {"RETR 2\r\n", "+OK\r\n" + wireMessage(kSecond)},
                   {"DELE 1\r\n", "+OK marked\r\n"},
                   {"DELE 2\r\n", "+OK marked\r\n"},
                   quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    EXPECT_EQ(client_.MessageCount(), 2);
    EXPECT_EQ(client_.currentLength, static_cast<std::int64_t>(kFirst.size() + kSecond.size() + 2));
    EXPECT_EQ(client_.MessageSize(1), static_cast<int>(kFirst.size()));
    EXPECT_EQ(client_.MessageSize(2), static_cast<int>(kSecond.size() + 2));
    EXPECT_EQ(client_.MessageSize(0), 0);
    EXPECT_EQ(client_.MessageSize(3), 0);

    EXPECT_EQ(client_.Retrieve(1), 1);
    EXPECT_EQ(client_.Subject(), "First");
    EXPECT_EQ(client_.To(), "bob@example.test");
    EXPECT_STREQ(client_.BodyText(), "Hello.\n");
    EXPECT_EQ(client_.CurrentMessageId(), 1);

    EXPECT_EQ(client_.RetrieveHeaders(2), 1);
    EXPECT_EQ(client_.retrieveMode, 0);  // restored after the TOP
    EXPECT_EQ(client_.Subject(), "Second");

    EXPECT_EQ(client_.Retrieve(2), 1);
    // The stuffing dot is gone from both stuffed lines; the dialogue is still in step.
    EXPECT_STREQ(client_.BodyText(), "Line one\n.hidden dot\n..two dots\nLast\n");
    EXPECT_EQ(client_.CurrentMessageId(), 2);

    EXPECT_EQ(client_.DeleteMessage(1), 1);
    EXPECT_EQ(client_.DeleteMessage(2), 1);
    finish();
    EXPECT_EQ(client_.MessageSize(1), 0);  // the size table went with the session
}

TEST_F(Pop3Test, EmptyMailboxSendsNoList) {
    start(loginTo("+OK 0 0\r\n") + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), 1);
    EXPECT_EQ(client_.MessageCount(), 0);
    EXPECT_EQ(client_.currentLength, 0);
    EXPECT_EQ(client_.Retrieve(1), -1);
    finish();
}

// Entries for message 0 or beyond the STAT count are counted into the total but not stored;
// lines that are not "<number> <size>" (or give a negative size) are passed over; "+" lines are
// skipped.
TEST_F(Pop3Test, ListAnswerFillsOnlyTheMessagesStatCounted) {
    start(loginWithList(2, "+OK\r\n+OK again\r\n0 5\r\n1 100\r\n3 7\r\njunk\r\n2 -4\r\n  2   200 extra\r\n.\r\n") +
          Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), 3);  // the length of the "." line read last
    EXPECT_EQ(client_.MessageSize(1), 100);
    EXPECT_EQ(client_.MessageSize(2), 200);
    EXPECT_EQ(client_.currentLength, 5 + 100 + 7 + 200);
    finish();
}

// A STAT count far beyond any mailbox is cut, so the size table stays small.
TEST_F(Pop3Test, HugeStatCountIsCut) {
    Dialogue dialogue = loginTo("+OK 99999999999 1\r\n") + Dialogue{{"LIST\r\n", "+OK\r\n1 10\r\n.\r\n"}, quit()};
    start(dialogue);
    ASSERT_EQ(open(), 1);
    EXPECT_GT(login(), 0);
    EXPECT_EQ(client_.MessageCount(), Pop3Client::kMaxMessages);
    EXPECT_EQ(client_.MessageSize(1), 10);
    finish();
}

// Verbose: every command and status is echoed; the password never appears in clear.
TEST_F(Pop3Test, VerboseEchoMasksThePassword) {
    start(loginTo("+OK 0 0\r\n") + Dialogue{quit()});
    client_.verboseLevel = 1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(login(), 1);
    client_.Disconnect();
    const std::string echoed = ::testing::internal::GetCapturedStdout();
    finish();
    EXPECT_NE(echoed.find(kGreeting), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("USER " + kUser + "\r\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("PASS "), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("+OK logged in"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("STAT\r\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("QUIT\r\n"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find(kPassword), std::string::npos) << echoed;
}

// Calls on a POP3 mailbox that POP3 does not offer answer with the Mailbox defaults.
TEST_F(Pop3Test, OperationsPop3DoesNotOfferAnswerZero) {
    start(loginTo("+OK 0 0\r\n") + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(login(), 1);
    EXPECT_EQ(client_.Sort(Str("DATE"), Str("")), 0);
    EXPECT_EQ(client_.SelectFolder(Str("INBOX")), 0);
    EXPECT_EQ(client_.UndeleteMessage(1), 0);
    EXPECT_EQ(client_.MessageFlags(), "\\Seen");
    finish();
}

}  // namespace
}  // namespace pop3test
