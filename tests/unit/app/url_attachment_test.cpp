/*
 * Checks how an attachment's URL value is split into the address to fetch and the names derived
 * from it, and that the web form's path refuses a loopback address. The splitting is tested on
 * strings alone. The refusal is tested against a server that really listens, so that its
 * connection count can show whether contact was made.
 */
#include "url_attachment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "run_settings.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

TEST(UrlAttachment, TheLocalNameComesFromThePathOrAfterTheBar) {
    struct Case { const char* value; const char* extractDir; const char* url; const char* localName; const char* fileName; };
    const Case cases[] = {
        {"http://h/docs/report.pdf", "", "http://h/docs/report.pdf", "report.pdf", "report.pdf"},
        {"http://h/docs/report.pdf", "att", "http://h/docs/report.pdf", "att/report.pdf", "report.pdf"},
        {"http://h/cgi/get?id=7", "", "http://h/cgi/get?id=7", "get", "get"},
        {"http://h/cgi/get?id=7|mine.txt", "", "http://h/cgi/get?id=7", "mine.txt", "get"},
        {"http://h/a|b/c.txt|out.txt", "d", "http://h/a|b/c.txt", "d/out.txt", "c.txt"},
        {"http://h:81/page.html#frag", "", "http://h:81/page.html#frag", "page.html", "page.html"},
        {"http://h", "", "http://h", "", ""},
    };
    for (const Case& c : cases) {
        const UrlTarget target = urlTarget(Str(c.value), Str(c.extractDir));
        EXPECT_EQ(target.url.str(), c.url) << c.value;
        std::string localName = c.localName;  // written with '/', joined with the system's separator
        std::replace(localName.begin(), localName.end(), '/', kPathSeparator);
        EXPECT_EQ(target.localName.str(), localName) << c.value;
        EXPECT_EQ(target.fileName.str(), c.fileName) << c.value;
    }
}

// A web mail request names its URL itself: this machine and its networks are out of reach, and
// nothing is written or attached for them.
TEST(UrlAttachment, TheCgiFormReachesOnlyPublicAddresses) {
    testsupport::TempFolder dir;
    testsupport::LoopbackServer server(testsupport::ServerScript().readUntilClosed());
    RunSettings s;
    const std::string url = "http://127.0.0.1:" + server.portText() + "/../x/secret.txt";
    ::testing::internal::CaptureStderr();
    attachCgiUrl(s, nullptr, Str(url), Str(dir.path()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARNING: URL '" + url + "' does not exist! (0)\n");
    // The server is listening, so zero means the address was turned down before connecting, not
    // that a connection failed.
    EXPECT_EQ(server.connectionsAccepted(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
