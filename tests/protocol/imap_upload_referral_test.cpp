// Referrals: a greeting that refers the client elsewhere makes it connect there before it says
// anything; a LOGIN refused with a referral makes it log out, connect to the referred server and
// log in there as the referred user; a chain of referrals ends after a bounded number.
#include "protocol/imap_upload_fixture.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace imaptest {
namespace {

std::string referralTo(const std::string& user, const std::string& authority) {
    return "[REFERRAL IMAP://" + user + ";AUTH=*@" + authority + "/]";
}

struct GreetingCase {
    std::string name;
    ServerOptions::Family family;
    std::string hostText;  // as the URL writes the referred host
};

class GreetingReferralTest : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingReferralTest, ConnectsToTheReferredServerFirst) {
    if (GetParam().family == ServerOptions::Family::IPv6 && !LoopbackServer::ipv6Available()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ServerOptions options = serverOptions();
    options.family = GetParam().family;
    ServerScript target = greeted();
    LoopbackServer referred(loggedOut(target, 2), options);
    ASSERT_TRUE(referred.listening());
    LoopbackServer first(ServerScript()
                             .send("* OK " + referralTo("user", GetParam().hostText + ":" + referred.portText()) +
                                   " go there\r\n")
                             .readUntilClosed(),
                         serverOptions());
    ASSERT_TRUE(first.listening());

    ImapUploader client;
    prepare(client);
    EXPECT_EQ(openOn(client, first), 1);
    EXPECT_EQ(client.RemotePort(), referred.port());
    client.Disconnect();
    EXPECT_TRUE(first.waitFinished());
    EXPECT_TRUE(referred.waitFinished());
    EXPECT_EQ(first.received(), "");  // no CAPABILITY, no LOGOUT for the server that referred
    for (const std::string& failure : referred.failures()) ADD_FAILURE() << failure;
    for (const std::string& failure : first.failures()) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Cases, GreetingReferralTest,
                         ::testing::Values(GreetingCase{"IPv4", ServerOptions::Family::IPv4, "127.0.0.1"},
                                           GreetingCase{"IPv6", ServerOptions::Family::IPv6, "[::1]"}),
                         [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

TEST(ImapLoginReferralTest, LogsInAtTheReferredServerAsTheReferredUser) {
    ServerScript target = greeted();
    target.expectLine("2 LOGIN \"other\" \"pass\"\r\n").send("2 OK logged in\r\n");
    LoopbackServer referred(loggedOut(target, 3), serverOptions());
    ASSERT_TRUE(referred.listening());
    ServerScript refusing = greeted();
    refusing.expectLine("2 LOGIN \"user\" \"pass\"\r\n")
        .send("2 NO " + referralTo("other", "127.0.0.1:" + referred.portText()) + " try there\r\n");
    LoopbackServer first(loggedOut(refusing, 3), serverOptions());
    ASSERT_TRUE(first.listening());

    ImapUploader client;
    prepare(client);
    // The files to attach were given before the login; moving to another server keeps them.
    const std::string attachment = testing::TempDir() + "zelkor-referral-attachment.txt";
    std::ofstream(attachment) << "kept\n";
    ASSERT_EQ(client.AddAttachment(Str(attachment)), 1);
    ASSERT_EQ(openOn(client, first), 1);
    EXPECT_EQ(client.Login(Str("user"), Str("pass")), 1);
    EXPECT_EQ(client.RemotePort(), referred.port());
    EXPECT_EQ(client.user, "other");
    EXPECT_EQ(client.AttachmentCount(), 1);
    std::remove(attachment.c_str());
    client.Disconnect();
    EXPECT_TRUE(first.waitFinished());
    EXPECT_TRUE(referred.waitFinished());
    for (const std::string& failure : first.failures()) ADD_FAILURE() << failure;
    for (const std::string& failure : referred.failures()) ADD_FAILURE() << failure;
}

// A server that refers every connection back to itself (no port in the URL: the same service).
TEST(ImapReferralBoundTest, ChainEndsAfterTheLimit) {
    std::vector<ServerScript> scripts;
    for (int i = 0; i <= ImapUploader::kMaxReferrals; ++i) {
        scripts.push_back(ServerScript().send("* OK " + referralTo("user", "127.0.0.1") + " again\r\n").readUntilClosed());
    }
    LoopbackServer server(std::move(scripts), serverOptions());
    ASSERT_TRUE(server.listening());
    ImapUploader client;
    prepare(client);
    EXPECT_EQ(openOn(client, server), ImapUploader::kTooManyReferrals);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.waitFinished());
    EXPECT_EQ(server.connectionsAccepted(), ImapUploader::kMaxReferrals + 1);
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
}

TEST(ImapReferralBoundTest, ReferralWithoutHostIsNotFollowed) {
    LoopbackServer server(loggedOut(greeted(kCapabilities, "* OK [REFERRAL IMAP:///] nowhere\r\n"), 2),
                          serverOptions());
    ASSERT_TRUE(server.listening());
    ImapUploader client;
    prepare(client);
    EXPECT_EQ(openOn(client, server), 1);
    client.Disconnect();
    EXPECT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace imaptest
