// Authentication on demand: a 480 to POST is answered with AUTHINFO USER (and PASS when the
// server asks with 381), then POST again; a refused AUTHINFO or a second 480 ends the post.
// Credentials with CR or LF never reach the server, and the verbose echo never shows a password.
#include "protocol/nntp_fixture.h"

#include <string>

namespace nntptest {
namespace {

const std::string k480 = "480 authentication required\r\n";

struct AuthCase {
    std::string name;
    Dialogue dialogue;
    bool posted;        // the article was accepted
    std::size_t sent;   // articles that went out
};

class NntpAuthTest : public NntpDialogueTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(NntpAuthTest, FollowsTheServersAnswers) {
    const AuthCase& c = GetParam();
    start(c.dialogue);
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("reader"), Str("s3cret")), 1);
    const int result = send("alt.test");
    if (c.posted) {
        EXPECT_EQ(result, 1);
    } else {
        EXPECT_LT(result, 0);
    }
    Transcript transcript = finish();
    EXPECT_EQ(transcript.messages.size(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NntpAuthTest,
    ::testing::Values(
        AuthCase{"UserAndPassThenPostAgain",
                 {post(k480), user("reader", "381 password required\r\n"), pass("s3cret", "281 ok\r\n"), post(),
                  article(), quit()},
                 true, 1},
        AuthCase{"UserAloneSuffices",
                 {post(k480), user("reader", "281 ok\r\n"), post(), article(), quit()},
                 true, 1},
        AuthCase{"PasswordRefused",
                 {post(k480), user("reader", "381 password required\r\n"),
                  pass("s3cret", "481 authentication failed\r\n"), quit()},
                 false, 0},
        AuthCase{"UserRefused", {post(k480), user("reader", "482 authentication commands out of sequence\r\n"), quit()},
                 false, 0},
        // A second 480 after authenticating is not answered again.
        AuthCase{"SecondRefusalIsFinal",
                 {post(k480), user("reader", "381 password required\r\n"), pass("s3cret", "281 ok\r\n"), post(k480),
                  quit()},
                 false, 0},
        // A 480 to the article itself comes too late: the article is lost, and no AUTHINFO follows.
        AuthCase{"ArticleRefusedWith480", {post(), article(k480), quit()}, false, 1}),
    [](const ::testing::TestParamInfo<AuthCase>& info) { return info.param.name; });

TEST_F(NntpDialogueTest, EachPostAuthenticatesWhenAskedAgain) {
    start({post(k480), user("reader", "281 ok\r\n"), post(), article(), post(k480), user("reader", "281 ok\r\n"),
           post(), article(), quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("reader"), Str("s3cret")), 1);
    EXPECT_EQ(send("alt.test"), 1);
    EXPECT_EQ(send("alt.test"), 1);
    finish();
}

struct LineBreakCase {
    std::string name;
    std::string user;
    std::string password;
};

class NntpLineBreakTest : public NntpDialogueTest, public ::testing::WithParamInterface<LineBreakCase> {};

// The refused login leaves no credentials behind: the 480 then ends the post, and the server
// hears nothing but POST and QUIT.
TEST_P(NntpLineBreakTest, CredentialIsRefusedAndNeverSent) {
    start({post(k480), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(client_.Login(Str(GetParam().user), Str(GetParam().password)), NntpClient::kRefusedLineBreak);
    EXPECT_FALSE(client_.Status().empty());
    EXPECT_FALSE(contains(client_.Status(), "s3cret"));
    EXPECT_LT(send("alt.test"), 0);
    finish();
}

INSTANTIATE_TEST_SUITE_P(Cases, NntpLineBreakTest,
                         ::testing::Values(LineBreakCase{"UserWithLf", "reader\nPOST", "s3cret"},
                                           LineBreakCase{"UserWithCr", "reader\r", "s3cret"},
                                           LineBreakCase{"PasswordWithCrLf", "reader", "s3cret\r\nQUIT"}),
                         [](const ::testing::TestParamInfo<LineBreakCase>& info) { return info.param.name; });

TEST_F(NntpDialogueTest, VerboseEchoMasksThePassword) {
    start({post(k480), user("reader", "381 password required\r\n"), pass("s3cret", "281 ok\r\n"), post(), article(),
           quit()});
    client_.verbose = 1;
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("reader"), Str("s3cret")), 1);
    testing::internal::CaptureStdout();
    const int result = send("alt.test");
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(contains(echo, "AUTHINFO USER reader\r\n")) << echo;
    EXPECT_TRUE(contains(echo, "AUTHINFO PASS ****\r\n")) << echo;
    EXPECT_FALSE(contains(echo, "s3cret")) << echo;
    finish();
}

}  // namespace
}  // namespace nntptest
