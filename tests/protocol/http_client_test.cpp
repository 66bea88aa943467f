// The HTTP client against scripted servers: the exact request heads (direct and through a
// proxy, with cookies, the referer and the Basic retry), redirects and their bound, and the
// answers that must fail cleanly (a head line or a body past its limit, silence, a body cut
// short) without leaving a file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "net/tls_transport.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerScript;
using testsupport::TempFolder;

// A request head as the client writes it for a path on the scripted server.
std::string head(const std::string& path, const std::string& extra = "") {
    return "GET /" + path + " HTTP/1.0\r\n" + extra + "Host: 127.0.0.1\r\nUser-Agent: Quandrel-LIB\r\nAccept: */*\r\n\r\n";
}

ServerScript answer(const std::string& response) {
    ServerScript script;
    script.readUntil("\r\n\r\n").send(response).close();
    return script;
}

std::string url(const LoopbackServer& server, const std::string& path) {
    return "http://127.0.0.1:" + server.portText() + "/" + path;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// No file but the ones a test wrote: a failed fetch leaves neither the file nor its temporary.
std::size_t filesIn(const TempFolder& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
    return count;
}

TEST(HttpClient, FetchesTheBodyWithAndWithoutALength) {
    struct Case { std::string response; std::string body; };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain; charset=x\r\n\r\nhelloEXTRA", "hello"},
        {"HTTP/1.1 200 OK\r\n\r\nuntil the server closes", "until the server closes"},
        {"HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        LoopbackServer server(answer(c.response));
        HttpClient client;
        const std::string file = dir.file("got.txt");
        EXPECT_EQ(client.Fetch(Str(url(server, "dir/file.txt")), Str(file), 0), 1) << client.statusText;
        ASSERT_TRUE(server.waitFinished());
        EXPECT_EQ(server.received(), head("dir/file.txt"));
        EXPECT_EQ(content(file), c.body);
        EXPECT_EQ(client.bytesReceived, static_cast<std::int64_t>(c.body.size()));
        EXPECT_EQ(filesIn(dir), 1u);
    }
}

// A body that came in the same packets as the head is taken from the buffer at once, even while
// the server keeps the connection open and sends nothing more.
TEST(HttpClient, ABodyBufferedWithTheHeadIsNotWaitedFor) {
    TempFolder dir;
    ServerScript script;
    script.readUntil("\r\n\r\n").send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello").staySilent();
    LoopbackServer server(std::move(script));
    HttpClient client;
    client.silenceSeconds = 1;
    EXPECT_EQ(client.Fetch(Str(url(server, "f")), Str(dir.file("f")), 0), 1) << client.statusText;
    EXPECT_EQ(content(dir.file("f")), "hello");
}

TEST(HttpClient, TheProxyFormCarriesTheAbsoluteUrl) {
    TempFolder dir;
    LoopbackServer proxy(answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    HttpClient client;
    client.SetProxy(Str("127.0.0.1"), Str(proxy.portText()));
    client.referer = Str("http://from.example/page");
    EXPECT_EQ(client.Fetch(Str("http://www.example.org/a/b?q=1#top"), Str(dir.file("b")), 0), 1) << client.statusText;
    ASSERT_TRUE(proxy.waitFinished());
    EXPECT_EQ(proxy.received(),
              "GET http://www.example.org:80/a/b?q=1 HTTP/1.0\r\nReferer: http://from.example/page\r\n"
              "Host: www.example.org\r\nUser-Agent: Quandrel-LIB\r\nAccept: */*\r\n\r\n");
}

TEST(HttpClient, RedirectsCarryTheCookiesAndResolveFromTheRoot) {
    TempFolder dir;
    std::vector<ServerScript> scripts;
    scripts.push_back(answer("HTTP/1.0 302 Found\r\nSet-Cookie: sid=42; path=/dir; expires=never\r\n"
                             "Set-Cookie: sid=43\r\nSet-Cookie: other=1; domain=elsewhere.org\r\n"
                             "Location: ../dir/next.txt\r\n\r\nmoved"));
    scripts.push_back(answer("HTTP/1.0 302 Found\r\nLocation: dir/last.txt\r\n\r\n"));
    scripts.push_back(answer("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nlast"));
    LoopbackServer server(std::move(scripts));
    HttpClient client;
    const std::string file = dir.file("result");
    EXPECT_EQ(client.Fetch(Str(url(server, "dir/start.txt")), Str(file), 0), 1) << client.statusText;
    ASSERT_TRUE(server.waitFinished());
    EXPECT_EQ(server.received(0), head("dir/start.txt"));
    // The first cookie of a name stays; one for another domain is kept but never sent here.
    EXPECT_EQ(server.received(1), head("dir/next.txt", "Cookie: sid=42\r\n"));
    EXPECT_EQ(server.received(2), head("dir/last.txt", "Cookie: sid=42\r\n"));
    EXPECT_EQ(content(file), "last");
    ASSERT_EQ(client.cookieJar.size(), 2u);
    EXPECT_EQ(client.cookieJar[0].expires.str(), "never");
}

TEST(HttpClient, ARedirectLoopEndsAtTheBound) {
    TempFolder dir;
    std::vector<ServerScript> scripts;
    for (int i = 0; i <= HttpClient::kMaxRedirects; ++i)
        scripts.push_back(answer("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"));
    LoopbackServer server(std::move(scripts));
    HttpClient client;
    EXPECT_EQ(client.Fetch(Str(url(server, "again")), Str(dir.file("x")), 0), 0);
    EXPECT_EQ(client.statusCode, 302);
    EXPECT_EQ(client.statusText, "500 10 REDIRECTS IN A ROW");
    ASSERT_TRUE(server.waitFinished());
    EXPECT_EQ(server.connectionsAccepted(), HttpClient::kMaxRedirects + 1);
    EXPECT_EQ(filesIn(dir), 0u);
}

TEST(HttpClient, OneBasicRetryAfterA401) {
    struct Case { std::string second; int result; };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecret", 1},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::vector<ServerScript> scripts;
        scripts.push_back(answer("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"));
        scripts.push_back(answer(c.second));
        LoopbackServer server(std::move(scripts));
        HttpClient client;
        client.SetCredentials(Str("Aladdin"), Str("open sesame"));
        EXPECT_EQ(client.Fetch(Str(url(server, "private")), Str(dir.file("p")), 0), c.result) << client.statusText;
        ASSERT_TRUE(server.waitFinished());
        EXPECT_EQ(server.connectionsAccepted(), 2);
        EXPECT_EQ(server.received(0), head("private"));
        EXPECT_EQ(server.received(1), head("private", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
        // The transcript, which verbose mode shows, never holds the credentials.
        EXPECT_EQ(client.transcript.view().find("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), std::string_view::npos);
        EXPECT_NE(client.transcript.view().find("Authorization: Basic ********"), std::string_view::npos);
        EXPECT_EQ(exists(dir.file("p")), c.result == 1);
    }
}

// After the retry the credentials stay with the server that asked for them: a redirect to another
// host is not given them.
TEST(HttpClient, CredentialsDoNotFollowARedirectElsewhere) {
    TempFolder dir;
    LoopbackServer elsewhere(answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    std::vector<ServerScript> scripts;
    scripts.push_back(answer("HTTP/1.0 401 Unauthorized\r\n\r\n"));
    scripts.push_back(answer("HTTP/1.0 302 Found\r\nLocation: http://localhost:" + elsewhere.portText() + "/x\r\n\r\n"));
    LoopbackServer server(std::move(scripts));
    HttpClient client;
    client.SetCredentials(Str("ann"), Str("secret"));
    EXPECT_EQ(client.Fetch(Str(url(server, "private")), Str(dir.file("x")), 0), 1) << client.statusText;
    ASSERT_TRUE(server.waitFinished());
    ASSERT_TRUE(elsewhere.waitFinished());
    EXPECT_NE(server.received(1).find("Authorization: Basic "), std::string::npos);
    EXPECT_EQ(elsewhere.received(), "GET /x HTTP/1.0\r\nHost: localhost\r\nUser-Agent: Quandrel-LIB\r\nAccept: */*\r\n\r\n");
}

TEST(HttpClient, AnswersThatFailLeaveNoFile) {
    struct Case {
        std::string name;
        ServerScript script;
        int result;
        std::string status;
    };
    const std::string longLine = "X-Filler: " + std::string(HttpClient::kWorkBufferSize, 'a') + "\r\n";
    std::string manyLines;
    while (manyLines.size() <= HttpClient::kMaxHeadBytes) manyLines += "X-Filler: " + std::string(100, 'b') + "\r\n";
    std::vector<Case> cases;
    cases.push_back({"not found", answer("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno page\r\n"), 0, "404 NOT FOUND"});
    cases.push_back({"head line too long", answer("HTTP/1.0 200 OK\r\n" + longLine + "\r\nbody"), -1, "RESPONSE HEAD LINE TOO LONG"});
    cases.push_back({"head too long", answer("HTTP/1.0 200 OK\r\n" + manyLines + "\r\nbody"), -1, "RESPONSE HEAD TOO LONG"});
    cases.push_back({"announced body too large", answer("HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n12345678901"), -1, "BODY TOO LARGE"});
    cases.push_back({"body grows too large", answer("HTTP/1.0 200 OK\r\n\r\n" + std::string(40000, 'z')), -1, "BODY LARGER THAN 10 BYTES"});
    cases.push_back({"body cut short", answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345"), -1, "BODY CUT SHORT"});
    cases.push_back({"closed before the head", [] { ServerScript s; s.readUntil("\r\n\r\n").close(); return s; }(), -1, "CANCELLED"});
    cases.push_back({"silent server", [] { ServerScript s; s.readUntil("\r\n\r\n").send("HTTP/1.0 200 OK\r\n").staySilent(); return s; }(), -1, "CANCELLED"});
    cases.push_back({"silent body", [] { ServerScript s; s.readUntil("\r\n\r\n").send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc").staySilent(); return s; }(), -1, "CANCELLED"});
    for (Case& c : cases) {
        TempFolder dir;
        LoopbackServer server(std::move(c.script));
        HttpClient client;
        client.bodyLimit = 10;
        client.silenceSeconds = 1;
        const std::string prefix = c.result < 0 ? "500 127.0.0.1:" + server.portText() + " " : "";
        EXPECT_EQ(client.Fetch(Str(url(server, "f")), Str(dir.file("f")), 0), c.result) << c.name;
        EXPECT_EQ(client.statusText, prefix + c.status) << c.name;
        EXPECT_EQ(filesIn(dir), 0u) << c.name;
    }
}

TEST(HttpClient, RequestsThatCannotBeMadeSendNothing) {
    TempFolder dir;
    LoopbackServer server(ServerScript().readUntilClosed());
    const std::string port = server.portText();
    struct Case { std::string url; std::string status; };
    const Case cases[] = {
        {"", "500 PARSE ERROR"},
        {"ftp://127.0.0.1/x", "500 ftp UNSUPPORTED PROTOCOL"},
        {"http://127.0.0.1:" + port + "/a\r\nX-Injected: 1", "500 127.0.0.1:" + port + " LINE BREAK IN REQUEST"},
        {"http://127.0.0.1:" + port + "/" + std::string(HttpClient::kWorkBufferSize, 'p'),
         "500 127.0.0.1:" + port + " REQUEST HEAD TOO LONG"},
        {"http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort()) + "/x", ""},
    };
    for (const Case& c : cases) {
        HttpClient client;
        EXPECT_EQ(client.Fetch(Str(c.url), Str(dir.file("x")), 0), -1) << c.url;
        if (!c.status.empty()) EXPECT_EQ(client.statusText, c.status) << c.url;
        else EXPECT_NE(client.statusText.find("CONNECTION FAILED"), std::string::npos) << client.statusText;
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// An https request speaks TLS first (or, in a build without it, fails at once): a server that
// answers the handshake with plain text never sees the request.
TEST(HttpClient, HttpsNeverSendsTheRequestInClear) {
    TempFolder dir;
    LoopbackServer server(ServerScript().readBytes(5).send("HTTP/1.0 200 OK\r\n\r\nplain\r\n").close());
    HttpClient client;
    client.silenceSeconds = 5;
    EXPECT_EQ(client.Fetch(Str("https://127.0.0.1:" + server.portText() + "/x"), Str(dir.file("x")), 0), -1);
    if (!TlsAvailable()) EXPECT_EQ(client.statusText, HttpClient::kNoTlsStatus);
    else EXPECT_NE(client.statusText.find("500 "), std::string::npos) << client.statusText;
    ASSERT_TRUE(server.waitFinished());
    EXPECT_EQ(server.received().find("GET"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

// A fetch named by a stranger must not reach this machine or its networks: the address really
// connected to decides, whatever the name looked like.
TEST(HttpClient, OnlyPublicAddressesWhenAsked) {
    TempFolder dir;
    LoopbackServer server(ServerScript().readUntilClosed());
    const std::string port = server.portText();
    for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost"), std::string("0.0.0.0")}) {
        HttpClient client;
        client.publicAddressesOnly = true;
        EXPECT_EQ(client.Fetch(Str("http://" + host + ":" + port + "/x"), Str(dir.file("x")), 0), -1) << host;
        EXPECT_EQ(client.statusText, "500 " + host + ":" + port + " ADDRESS NOT ALLOWED") << host;
    }
    // Through a proxy the proxy resolves names; a numeric private target is still refused.
    HttpClient proxied;
    proxied.publicAddressesOnly = true;
    proxied.SetProxy(Str("127.0.0.1"), Str(port));
    EXPECT_EQ(proxied.Fetch(Str("http://10.1.2.3/x"), Str(dir.file("x")), 0), -1);
    EXPECT_EQ(proxied.statusText, "500 127.0.0.1:" + port + " ADDRESS NOT ALLOWED");
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// A redirect is a new request: it is checked again, so a public page cannot lead the client to
// a private one (here through a proxy, which would have fetched it).
TEST(HttpClient, ARedirectIsCheckedAgain) {
    TempFolder dir;
    LoopbackServer server(answer("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/admin\r\n\r\n"));
    HttpClient client;
    client.publicAddressesOnly = true;
    client.SetProxy(Str("127.0.0.1"), Str(server.portText()));
    EXPECT_LT(client.Fetch(Str("http://www.example.org/start"), Str(dir.file("x")), 0), 1);
    EXPECT_NE(client.statusText.find("ADDRESS NOT ALLOWED"), std::string::npos) << client.statusText;
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

}  // namespace
