// The IMAP session: greeting, CAPABILITY before and after LOGIN, LOGIN's quoting, literals and
// masking, values that cannot be sent, referrals on the greeting and on LOGIN with their bound,
// and a completion with the wrong tag.
#include "protocol/imap_client_fixture.h"

#include <string>

namespace imaptest {
namespace {

using testsupport::ServerScript;

TEST_F(ImapClientTest, TagsCountFromOneAndLogoutEndsTheSession) {
    start(loggedIn() + Dialogue{logout(3)});
    // Open also asks for the capabilities, which is why one tag has been used by the time it
    // returns.
    EXPECT_EQ(client_.Open(Str(server_->host()), Str(server_->portText()), Str(""), 0), 1);
    EXPECT_EQ(client_.TagCounter(), 1u);
    EXPECT_FALSE(client_.HasSort());
    EXPECT_EQ(login(), 1);
    EXPECT_TRUE(client_.LoggedIn());
    finish();
}

// Real servers announce SORT and IDLE only after login: the client learns them again, from
// LOGIN's capability code or by asking.
struct CapabilityCase {
    std::string name;
    std::string greeting;
    Dialogue afterLogin;  // the LOGIN exchange and what follows, LOGOUT included
};

// The fixture supplies the client and server, the parameter interface the greeting and the login
// exchange that differ between the cases.
class ImapClientCapabilityTest : public ImapClientTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(ImapClientCapabilityTest, LearntAgainAfterLogin) {
    const CapabilityCase& c = GetParam();
    // ESORT is a different extension whose name ends in SORT. Names must be compared as whole
    // words, or HasSort would be true before the login.
    start(Dialogue{capability(1, "IMAP4rev1 STARTTLS ESORT")} + c.afterLogin, c.greeting);
    ASSERT_EQ(open(), 1);
    EXPECT_FALSE(client_.HasSort());
    EXPECT_FALSE(client_.HasIdle());
    ASSERT_EQ(login(), 1);
    EXPECT_TRUE(client_.HasSort());
    EXPECT_TRUE(client_.HasIdle());
    finish();
}

// In the first case LOGIN's completion carries the new list, so LOGOUT follows as tag 3. In the
// second it is a bare OK, so the client asks again as tag 3 and LOGOUT becomes tag 4. A code in
// the greeting does not save the first CAPABILITY. SORT=DISPLAY stands in front of SORT to check
// that the plain name is found behind a longer one.
INSTANTIATE_TEST_SUITE_P(
    Sources, ImapClientCapabilityTest,
    ::testing::Values(
        CapabilityCase{"FromLoginCode", "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n",
                       {{tagged(2, "LOGIN \"alice\" \"s3cret-pw\""), tagged(2, "OK [CAPABILITY IMAP4rev1 SORT IDLE] in")},
                        logout(3)}},
        CapabilityCase{"AskedAgain", kGreeting,
                       {{tagged(2, "LOGIN \"alice\" \"s3cret-pw\""), tagged(2, "OK Logged in")},
                        capability(3, "IMAP4rev1 SORT=DISPLAY SORT THREAD=REFS IDLE"), logout(4)}}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

// Values that quoted strings cannot carry go as literals; quotes and backslashes are escaped;
// a surrounding pair of quotes is dropped; the password never shows in the echo.
struct LoginCase {
    std::string name;
    // Given as the caller passes them, so surrounding quotes and raw backslashes are still in
    // place.
    std::string user, password;
    Dialogue exchanges;  // LOGIN as the server must receive it, with continuations
};

class ImapClientLoginTest : public ImapClientTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ImapClientLoginTest, LogsIn) {
    const LoginCase& c = GetParam();
    // LOGOUT is tag 3 in all cases: a literal continues the same LOGIN command and takes no tag.
    start(Dialogue{capability(1)} + c.exchanges + Dialogue{logout(3)});
    ASSERT_EQ(open(), 1);
    // The echo is switched on after open and off again right after Login, so the captured text
    // holds the login alone.
    client_.verboseLevel = 1;
    ::testing::internal::CaptureStdout();
    const int result = client_.Login(Str(c.user), Str(c.password));
    const std::string echo = ::testing::internal::GetCapturedStdout();
    client_.verboseLevel = 0;
    EXPECT_EQ(result, 1);
    // The command itself must still appear, or a client that echoed nothing would pass the
    // password check below.
    EXPECT_NE(echo.find("2 LOGIN "), std::string::npos) << echo;
    EXPECT_NE(echo.find("****"), std::string::npos) << echo;
    // The client drops a surrounding pair of quotes before sending, so the search is for the value
    // without them: "pw with blanks" in quotes is looked for as pw with blanks. A password like
    // a"b\c, with a quote further in, is left whole.
    const std::string bare = c.password.size() > 2 && c.password.front() == '"' ? c.password.substr(1, c.password.size() - 2) : c.password;
    EXPECT_EQ(echo.find(bare), std::string::npos) << echo;
    finish();
}

// Literal sizes count UTF-8 bytes: the user j\xC3\xB6rg has four characters but is announced as
// {5}, and the password with two such characters as {7}. With two literals the announcement of the
// second follows the first one's bytes on the same line. The untagged OK before the second "+"
// must be skipped, not taken for the continuation.
INSTANTIATE_TEST_SUITE_P(
    Values, ImapClientLoginTest,
    ::testing::Values(
        LoginCase{"QuoteAndBackslash", "alice", "a\"b\\c",
                  {{tagged(2, "LOGIN \"alice\" \"a\\\"b\\\\c\""), tagged(2, "OK [CAPABILITY IMAP4rev1 IDLE] Logged in")}}},
        LoginCase{"EightBitPasswordAsLiteral", "alice", "p\xC3\xA4ss",
                  {{"2 LOGIN \"alice\" {5}\r\n", "+ OK\r\n"}, {"p\xC3\xA4ss\r\n", tagged(2, "OK [CAPABILITY IMAP4rev1 IDLE] Logged in")}}},
        LoginCase{"EightBitUserAndPassword", "j\xC3\xB6rg", "gr\xC3\xBC\xC3\x9F" "e",
                  {{"2 LOGIN {5}\r\n", "+ OK\r\n"}, {"j\xC3\xB6rg {7}\r\n", "* OK still here\r\n+ OK\r\n"},
                   {"gr\xC3\xBC\xC3\x9F" "e\r\n", tagged(2, "OK [CAPABILITY IMAP4rev1 IDLE] Logged in")}}},
        LoginCase{"SurroundingQuotesDropped", "\"alice\"", "\"pw with blanks\"",
                  {{tagged(2, "LOGIN \"alice\" \"pw with blanks\""), tagged(2, "OK [CAPABILITY IMAP4rev1 IDLE] Logged in")}}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST_F(ImapClientTest, LiteralRefusedBeforeItIsSent) {
    // The server answers the announcement {5} with a tagged NO. The password bytes must then stay
    // unsent, since the server would read them as a command; the next line it may hear is LOGOUT.
    start(Dialogue{capability(1), {"2 LOGIN \"alice\" {5}\r\n", tagged(2, "NO [AUTHENTICATIONFAILED] no literals here")},
                   logout(3)});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str("alice"), Str("p\xC3\xA4ss")), -1);
    EXPECT_FALSE(client_.LoggedIn());
    finish();
}

TEST_F(ImapClientTest, LineBreaksAreRefusedAndNothingIsSent) {
    start(loggedIn() + Dialogue{logout(3)});
    ASSERT_EQ(open(), 1);
    // Sent as it stands, the text after the line break would reach the server as a command of its
    // own. kRefused differs from -1, so a caller can tell a local refusal from a failed login.
    EXPECT_EQ(client_.Login(Str("alice"), Str("pw\r\n3 DELETE INBOX")), ImapClient::kRefused);
    EXPECT_NE(std::string(client_.LastResponse()).find("The password holds a line break"), std::string::npos);
    EXPECT_EQ(client_.Login(Str("al\nice"), Str("pw")), ImapClient::kRefused);
    EXPECT_TRUE(errorsHold("The user name holds a line break"));
    // The view is built with its length of 6 because a plain C string would end at the NUL,
    // leaving just "al".
    EXPECT_EQ(client_.Login(Str(std::string_view("al\0ice", 6)), Str("pw")), ImapClient::kRefused);
    EXPECT_EQ(login(), 1);  // the refusals cost no tag
    // No folder is selected in this test, so these calls also show that the line break is reported
    // as kRefused even where the command could not succeed anyway. None of them takes a tag:
    // LOGOUT is still tag 3.
    EXPECT_EQ(client_.CreateFolder(Str("a\rb")), ImapClient::kRefused);
    EXPECT_EQ(client_.SelectFolder(Str("x\ny")), ImapClient::kRefused);
    EXPECT_EQ(client_.CopyMessage(1, Str("x\ny"), 1), ImapClient::kRefused);
    EXPECT_EQ(client_.RenameFolder(Str("a"), Str("b\r\n")), ImapClient::kRefused);
    EXPECT_EQ(client_.ListFolders(Str("*\r\n")), ImapClient::kRefused);
    EXPECT_EQ(client_.Search(Str("ALL\r\n3 LOGOUT")), ImapClient::kRefused);
    finish();
}

TEST_F(ImapClientTest, WrongTagFailsTheCommandAndEndsTheSession) {
    // The completion bears tag 7 where 1 is expected. Client and server no longer agree on which
    // command is being answered, so later replies could be credited to the wrong one; the client
    // gives up the connection.
    start(Dialogue{{tagged(1, "CAPABILITY"), "* CAPABILITY IMAP4rev1\r\n7 OK CAPABILITY completed\r\n"}});
    EXPECT_EQ(open(), -1);
    EXPECT_TRUE(errorsHold("Sequence error, got: 7, expected: 1"));
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_EQ(login(), -1);  // not connected: nothing sent
    finish();
}

TEST_F(ImapClientTest, UntaggedByeGreetingRefuses) {
    // An empty dialogue: after BYE the client may not even send CAPABILITY.
    start(Dialogue{}, "* BYE Too many connections\r\n");
    EXPECT_EQ(open(), -1);
    EXPECT_TRUE(errorsHold("Too many connections"));
    finish();
}

TEST_F(ImapClientTest, ServerThatClosesAfterTheGreetingFailsTheOpen) {
    startScripts({ServerScript().send(kGreeting).expectLine("1 CAPABILITY\r\n").close()}, {"1 CAPABILITY\r\n"});
    // Both 0 and a negative result count as failure here; the test doesn't fix which one a close
    // without an answer gives.
    EXPECT_LE(open(), 0);
    EXPECT_FALSE(client_.IsConnected());
    finish();
}

// ---- referrals ----

std::string referralTo(const testsupport::LoopbackServer& server, const std::string& user = "") {
    return "imap://" + (user.empty() ? "" : user + ";AUTH=*@") + server.host() + ":" + server.portText() + "/";
}

TEST_F(ImapClientTest, GreetingReferralIsFollowed) {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    // The second server has to exist before the first one's greeting is written, because its port
    // becomes part of the referral.
    testsupport::LoopbackServer second(scriptOf(loggedIn() + Dialogue{logout(3)}), options);
    start(Dialogue{}, "* BYE [REFERRAL " + referralTo(second) + "] Server not accepting connections\r\n");
    ASSERT_EQ(open(), 1);
    // The counter starts anew on the new connection: CAPABILITY at the second server is tag 1
    // again.
    EXPECT_EQ(client_.TagCounter(), 1u);
    EXPECT_EQ(login(), 1);
    finish();
    // This server was made by the test itself, so its end, its failures and the commands it
    // received are checked here in addition to finish.
    EXPECT_TRUE(second.waitFinished(std::chrono::seconds(10)));
    for (const std::string& failure : second.failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(second.received(), commandsOf(loggedIn() + Dialogue{logout(3)}));
}

TEST_F(ImapClientTest, LoginReferralEndsLoggedInAtTheReferredHostAsItsUser) {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    // The user bob comes from the referral URL while the password is the one the caller gave. This
    // server's OK has no capability code, so the client asks again as tag 3.
    const Dialogue there{capability(1), {tagged(2, "LOGIN \"bob\" \"s3cret-pw\""), tagged(2, "OK Logged in")},
                         capability(3, "IMAP4rev1 SORT"), logout(4)};
    testsupport::LoopbackServer second(scriptOf(there), options);
    // The first server gets a proper LOGOUT as tag 3 before the client moves on.
    start(Dialogue{capability(1),
                   {tagged(2, "LOGIN \"alice\" \"s3cret-pw\""), tagged(2, "NO [REFERRAL " + referralTo(second, "bob") + "] Try there")},
                   logout(3)});
    ASSERT_EQ(open(), 1);
    // The caller sees a single successful Login: the move, the new CAPABILITY and the second LOGIN
    // all happen inside this call.
    EXPECT_EQ(login(), 1);
    EXPECT_TRUE(client_.LoggedIn());
    EXPECT_TRUE(client_.HasSort());
    // Host now names the referred server, so it can't be used as a record of what was passed to
    // Open.
    EXPECT_EQ(std::string(client_.Host().view()), second.host());
    finish();
    EXPECT_TRUE(second.waitFinished(std::chrono::seconds(10)));
    for (const std::string& failure : second.failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(second.received(), commandsOf(there));
}

// A chain of servers, each referring to the next: five referrals in a row are followed, the
// sixth is not.
class ImapClientReferralChainTest : public ::testing::TestWithParam<int> {};

TEST_P(ImapClientReferralChainTest, BoundedInARow) {
    const int referrals = GetParam();
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    // Built from the end backwards, since a referral needs the port of a server that already
    // listens. The front is therefore the final server and the back the one the client opens.
    std::vector<std::unique_ptr<testsupport::LoopbackServer>> chain;
    // The last server answers properly; each one before it refers to the one after it.
    chain.push_back(std::make_unique<testsupport::LoopbackServer>(scriptOf(Dialogue{capability(1), logout(2)}), options));
    for (int i = 0; i < referrals; ++i) {
        const std::string greeting = "* BYE [REFERRAL " + referralTo(*chain.back()) + "] moved\r\n";
        chain.push_back(std::make_unique<testsupport::LoopbackServer>(scriptOf(Dialogue{}, greeting), options));
    }
    ImapClient client;
    client.timeout = 3;
    std::string errors;
    client.errorStream = [&errors](std::string_view text) { errors += std::string(text) + "\n"; };
    const int result = client.Open(Str(chain.back()->host()), Str(chain.back()->portText()), Str(""), 0);
    const bool followed = referrals <= ImapClient::kMaxReferrals;
    EXPECT_EQ(result, followed ? 1 : -1);
    EXPECT_EQ(client.IsConnected(), followed);
    // With six referrals there are seven servers: the client reaches the first six and gives up on
    // the sixth referral, so the final server must see no connection at all.
    EXPECT_EQ(chain.front()->connectionsAccepted(), followed ? 1 : 0);
    if (!followed) {
        EXPECT_NE(errors.find("Too many referrals"), std::string::npos) << errors;
    }
    // The final server's script waits for LOGOUT, so the client has to disconnect before the loop
    // below waits for the scripts to finish.
    client.Disconnect();
    for (auto& server : chain) {
        // A server that was never contacted has not run its script, and waiting for it would just
        // use up the ten seconds.
        if (server->connectionsAccepted() > 0) {
            EXPECT_TRUE(server->waitFinished(std::chrono::seconds(10)));
        }
        for (const std::string& failure : server->failures()) ADD_FAILURE() << failure;
    }
}

// The shortest chain, the longest one still followed, and one referral more; the last two move
// along if the limit is changed.
INSTANTIATE_TEST_SUITE_P(Lengths, ImapClientReferralChainTest, ::testing::Values(1, ImapClient::kMaxReferrals, ImapClient::kMaxReferrals + 1));

}  // namespace
}  // namespace imaptest
