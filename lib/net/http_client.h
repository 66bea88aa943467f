// HttpClient: fetches one resource over HTTP/1.0 into a local file. It follows redirects (at
// most kMaxRedirects in a row), retries once with Basic authorization after a 401, keeps the
// cookies it is sent for its own life, goes through a proxy when one is set, and reports
// failures through a short status text. It is no connection itself: it owns one TcpClient and
// drives it, a new connection for every request.
//
// Nothing unbounded comes in: a response head line longer than the work buffer, or a head
// longer than kMaxHeadBytes, fails the request; so does a request head that does not fit the
// work buffer. A body larger than bodyLimit stops the transfer. Every wait for the server is
// bounded by silenceSeconds. The body goes to a temporary file beside the local name, which
// takes that name only when the whole body of a 2xx answer arrived: a failed fetch leaves no
// file behind, and never half of one.
//
// Results: 1 when the final answer was 2xx; 0 when an answer came but was no success (also
// after the redirect bound or an unusable redirect); -1 on failure, with statusText saying why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "net/tcp_client.h"
#include "net/tls_settings.h"

class NewFile;

class HttpClient {
public:
    // The work buffer: the longest request head, and the longest line of a response head.
    static constexpr std::size_t kWorkBufferSize = 8192;
    // Body bytes gathered before each write to the file.
    static constexpr std::size_t kBodyBlockSize = 256 * 1024;
    // The longest response head in all: a server cannot feed lines for ever.
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    // Redirects followed in a row before the fetch gives up (a loop must end).
    static constexpr int kMaxRedirects = 10;
    // The largest body fetched by default: an attachment beyond this is surely a mistake.
    static constexpr std::int64_t kDefaultBodyLimit = std::int64_t{1} << 30;
    // Seconds a request may wait for the server's next bytes.
    static constexpr int kSilenceSeconds = 300;
    // The status text of an "https:" URL in a build that cannot speak TLS.
    static constexpr const char* kNoTlsStatus = "500 HTTPS IS NOT AVAILABLE IN THIS BUILD";

    struct Cookie {
        Str domain;
        Str path;
        Str nameValue;
        Str expires;  // kept as sent, never evaluated
    };

    struct UrlParts {
        Str scheme, host, port, path, fragment;
    };

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Called with (0, -1) before connecting and while the head is awaited, with the body's
    // percentage and an estimate of the seconds left while it flows (at most once a second).
    // 0 cancels the request.
    virtual int Progress(int percent, int secondsLeft);
    // Called once a request's connection is up, with its scheme: non-zero when it is ready for
    // the request. For "https" TLS starts here, the server's certificate checked against the host
    // the request names as every connection's is (settings in tls); a build without TLS fails
    // the request (statusText kNoTlsStatus), and so does a proxy, which would need CONNECT.
    virtual int AfterConnect(const Str& scheme);

    void SetProxy(const Str& host, const Str& port);
    // Basic credentials: the base64 of user ":" password, sent only after a 401, and only to the
    // host and port that answered it.
    void SetCredentials(const Str& user, const Str& password);

    int Fetch(const Str& url, const Str& localName, int post);
    // One exchange; follows redirects and the authorization retry by calling itself.
    int Request(const Str& scheme, const Str& host, const Str& port, const Str& path, const Str& localName,
                int post);

    // Splits a URL: 1 and its parts, or 0 for an empty URL (all parts empty). "scheme:", then
    // "//host:port" up to the next '/', then the path (without its first '/', the query kept)
    // and the fragment after '#'.
    static int parseUrl(const Str& url, UrlParts& parts);

    // The connection of the requests, and the host the request in progress names (what a TLS
    // layer verifies the server's certificate against), for AfterConnect.
    TcpClient& TcpConnection() noexcept { return *connection_; }
    const Str& RequestHost() const noexcept { return requestHost_; }

    std::int32_t statusCode = 0;
    Str lastModified;
    Str expires;
    Str contentType;
    Str proxyHost;
    Str proxyPort;
    Str referer;
    Str credentials;
    Str formData;
    // How an https request checks the server (its mode is always implicit TLS).
    TlsSettings tls;
    Str extraHeaders{"User-Agent: Quandrel-LIB\r\n"};
    // Every request head sent and every response head line read, in order; emptied by Fetch.
    Str transcript;
    std::vector<Cookie> cookieJar;
    std::string statusText;
    std::int64_t bytesReceived = 0;
    std::int32_t cancelled = 0;
    std::int32_t verbose = 0;
    std::int32_t sendAuthorization = 0;

    // Limits; tests shorten them.
    std::int64_t bodyLimit = kDefaultBodyLimit;
    int silenceSeconds = kSilenceSeconds;
    // Only addresses of the public Internet are connected to (addressScope Public), for every
    // request and every redirect; the check is made on each address a connection is tried to.
    // Through a proxy, which resolves the names itself, a request host that is a numeric
    // address is checked instead.
    bool publicAddressesOnly = false;
    // Receives the trace lines of verbose mode; none by default.
    std::function<void(std::string_view)> traceStream;

private:
    struct Exchange;
    int exchange(Exchange& x);
    // The request head; "" when it was built, else why it cannot be.
    std::string buildHead(Exchange& x, std::string& head) const;
    std::string maskedHead(const std::string& head) const;
    int readHead(Exchange& x);
    int readBody(Exchange& x, NewFile& file);
    int followUp(Exchange& x);
    void headerLine(Exchange& x, std::string_view line);
    void storeCookie(std::string_view value, const Str& requestHost);
    bool refusedHost(const Str& host) const;
    void trace(const std::string& line) const;
    int fail(Exchange& x, const std::string& what);

    std::unique_ptr<TcpClient> connection_;
    int redirects_ = 0;  // redirects followed in a row by this fetch
    Str requestHost_;
    // The host and port whose 401 the credentials answer.
    Str authorizedHost_;
    Str authorizedPort_;
};
