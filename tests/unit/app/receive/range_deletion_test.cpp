// The range deletion ("-br -rm") over a scripted POP3 server: only a real refusal is reported
// and fails the job; the other messages of the range are still tried.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/pop3_fixture.h"
#include "receive/pop3_client.h"
#include "receive/receive_driver.h"
#include "run_cycle.h"
#include "run_settings.h"

namespace {

using pop3test::Dialogue;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

TEST(RangeDeletion, OnlyARealRefusalIsReported) {
    const Dialogue opening = pop3test::loginWithList(3, "+OK\r\n1 10\r\n2 10\r\n3 10\r\n.\r\n");
    const std::string kLines = "Deleted message # 1\nDeleted message # 2\nDeleted message # 3\n";
    const struct Case {
        const char* what;
        int undelete;
        Dialogue dialogue;  // after the login; the connection closes after the last exchange
        int result;
        std::string out;
        std::string err;
    } cases[] = {
        {"every deletion accepted", 0,
         {{"DELE 1\r\n", "+OK\r\n"}, {"DELE 2\r\n", "+OK\r\n"}, {"DELE 3\r\n", "+OK\r\n"}, pop3test::quit()},
         0, kLines, ""},
        // The server took the command; an answer it words its own way refuses nothing.
        {"an answer that is no refusal", 0,
         {{"DELE 1\r\n", "+OK\r\n"}, {"DELE 2\r\n", "Message 2 deleted\r\n"}, {"DELE 3\r\n", "+OK\r\n"}, pop3test::quit()},
         0, kLines, ""},
        {"one refused", 0,
         {{"DELE 1\r\n", "+OK\r\n"}, {"DELE 2\r\n", "-ERR locked\r\n"}, {"DELE 3\r\n", "+OK\r\n"}, pop3test::quit()},
         1, kLines, "Could not delete message, error= -1\n"},
        // Without QUIT the server deletes nothing: every deletion from the break on is reported.
        {"the server closes", 0, {{"DELE 1\r\n", "+OK\r\n"}, {"DELE 2\r\n", ""}}, 1, kLines,
         "Could not delete message, error= 0\nCould not delete message, error= -1\n"},
        // POP3 has no undelete: no message of the session is deleted, so none needs undeleting.
        {"undelete", 1, {pop3test::quit()}, 0,
         "Undeleted message # 1\nUndeleted message # 2\nUndeleted message # 3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ServerOptions options;
        options.stepTimeout = std::chrono::seconds(5);
        LoopbackServer server(pop3test::scriptOf(opening + c.dialogue), options);
        RunSettings s;
        s.user = Str(pop3test::kUser);
        s.password = Str(pop3test::kPassword);
        s.pop3Host = Str(server.host());
        s.pop3Port = Str(server.portText());
        s.deleteRequested = 1;
        s.undelete = c.undelete;
        s.brief = 1;
        Pop3Client client;
        client.timeout = 3;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = exitCode(receiveFrom(s, client));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(server.waitFinished());
        for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
        EXPECT_EQ(server.received(), pop3test::commandsOf(opening + c.dialogue));
    }
}

}  // namespace
