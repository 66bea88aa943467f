// IDLE: accepted only with the capability; news while idling raise the message count; DONE
// ends the command and its tagged completion is read before any other command goes out, also
// when the next command comes without IdleDone; a server that ends IDLE itself gets a new one.
#include "protocol/imap_client_fixture.h"

#include <string>

namespace imaptest {
namespace {

// Tag 4 fits a session that has logged in (1 and 2) and selected an empty folder (3, with no
// fetch).
const Exchange kIdle{tagged(4, "IDLE"), "+ idling\r\n"};

TEST_F(ImapClientTest, NewsThenDoneThenSelect) {
    // DONE carries no tag of its own; it completes IDLE's tag 4, so the SELECT after it is tag 5.
    // The first news comes in the same send as the continuation, so the client must keep what
    // follows the "+" line.
    start(loggedIn() + selectInbox(3, {}) +
          Dialogue{{tagged(4, "IDLE"), "+ idling\r\n* 1 EXISTS\r\n"},
                   {"DONE\r\n", "* 1 RECENT\r\n" + tagged(4, "OK Idle completed")}} +
          selectInbox(5, {77}) + Dialogue{logout(7)});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    ASSERT_EQ(client_.MessageCount(), 0);
    ASSERT_EQ(client_.IdleStart(), 1);
    EXPECT_TRUE(client_.Idling());
    // A positive result means something arrived within the given seconds; 0 is a quiet wait and
    // negative a lost connection.
    EXPECT_GT(client_.IdleWait(5), 0);
    EXPECT_EQ(client_.MessageCount(), 1);
    EXPECT_EQ(client_.IdleDone(), 0);
    EXPECT_FALSE(client_.Idling());
    // IdleDone came back with IDLE's completion read.
    EXPECT_STREQ(client_.LastResponse(), "4 OK Idle completed\r\n");
    // EXISTS raised the count but brought no UID or size; those come with the fetch of this new
    // SELECT.
    EXPECT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    EXPECT_EQ(client_.MessageUid(1), 101);
    EXPECT_EQ(client_.currentLength, 77);
    finish();
}

TEST_F(ImapClientTest, NextCommandEndsTheIdleFirst) {
    start(loggedIn() + selectInbox(3, {}) +
          Dialogue{kIdle, {"DONE\r\n", "* 2 EXISTS\r\n" + tagged(4, "OK Idle completed")}} + selectInbox(5, {10, 20}) +
          Dialogue{{tagged(7, "IDLE"), "+ idling\r\n"}, {"DONE\r\n", tagged(7, "OK")}, logout(8)});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    ASSERT_EQ(client_.IdleStart(), 1);
    // SELECT is called while idling. The client has to send DONE and read up to "4 OK" first,
    // because a server in IDLE expects DONE as the next line.
    EXPECT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    EXPECT_EQ(client_.MessageCount(), 2);
    ASSERT_EQ(client_.IdleStart(), 1);
    finish();  // Disconnect ends the IDLE before LOGOUT
}

TEST_F(ImapClientTest, ServerEndingTheIdleGetsANewOne) {
    start(loggedIn() + selectInbox(3, {}) +
          Dialogue{{tagged(4, "IDLE"), "+ idling\r\n" + tagged(4, "OK IDLE terminated (timeout)")},
                   {tagged(5, "IDLE"), "+ idling again\r\n* 3 EXISTS\r\n"},
                   {"DONE\r\n", tagged(5, "OK")},
                   logout(6)});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    ASSERT_EQ(client_.IdleStart(), 1);
    // During this wait the client reads the completion of tag 4 and starts a new IDLE as tag 5.
    // The result is positive although no mail was announced, so Idling is still true and the count
    // still 0.
    EXPECT_GT(client_.IdleWait(5), 0);
    EXPECT_TRUE(client_.Idling());
    EXPECT_EQ(client_.MessageCount(), 0);
    EXPECT_GT(client_.IdleWait(5), 0);
    EXPECT_EQ(client_.MessageCount(), 3);
    EXPECT_EQ(client_.IdleDone(), 0);
    finish();
}

TEST_F(ImapClientTest, QuietIdleWaitsItsTimeAndAClosedOneEnds) {
    // The server stays quiet for 1.5 seconds and then closes: the wait of 1 second runs out with
    // 0, and the close falls into the second wait.
    testsupport::ServerScript script = scriptOf(loggedIn() + selectInbox(3, {}) + Dialogue{kIdle});
    script.pause(std::chrono::milliseconds(1500)).close();
    // The expected commands end with IDLE, as neither DONE nor LOGOUT can reach a closed
    // connection.
    startScripts({script}, {commandsOf(loggedIn() + selectInbox(3, {}) + Dialogue{kIdle})});
    openAndLogin();
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    ASSERT_EQ(client_.IdleStart(), 1);
    EXPECT_EQ(client_.IdleWait(1), 0);
    EXPECT_EQ(client_.IdleWait(5), -1);  // the server went away
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_EQ(client_.IdleWait(5), -1);
    finish();
}

TEST_F(ImapClientTest, IdleNeedsTheCapability) {
    start(Dialogue{capability(1), {tagged(2, "LOGIN \"alice\" \"s3cret-pw\""), tagged(2, "OK [CAPABILITY IMAP4rev1 SORT] in")},
                   logout(3)});
    openAndLogin();
    // Without IDLE in the capability list no command is sent, so LOGOUT is tag 3; waiting and
    // ending are then harmless calls that return 0.
    EXPECT_EQ(client_.IdleStart(), 0);
    EXPECT_EQ(client_.IdleWait(1), 0);
    EXPECT_EQ(client_.IdleDone(), 0);
    finish();
}

TEST_F(ImapClientTest, RefusedIdleIsOver) {
    // BAD in place of "+" means IDLE never began. A DONE now would be read as an unknown command,
    // so LOGOUT must be the next line.
    start(loggedIn() + Dialogue{{tagged(3, "IDLE"), tagged(3, "BAD No mailbox selected")}, logout(4)});
    openAndLogin();
    EXPECT_EQ(client_.IdleStart(), 0);
    EXPECT_FALSE(client_.Idling());
    finish();
}

}  // namespace
}  // namespace imaptest
