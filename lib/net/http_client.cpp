/*
 * Fetches an http or https URL into a local file over HTTP/1.0, directly or by way of a proxy.
 * Fetch parses the URL and resets what spans a whole chain of requests; Request then fills an
 * Exchange, the state of one request, and runs it. The exchange builds the head, connects, starts
 * TLS if needed, sends, and reads the response head; a 2xx body goes to the file, while other
 * answers go to followUp, which may call Request again for a redirect or a 401. All requests share
 * one connection, so it must be closed before the next begins. Results are 1 for success, 0 for an
 * unsuccessful answer and -1 for a failure.
 */
#include "net/http_client.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "base/ascii.h"
#include "base/number.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "net/tls_transport.h"
#include "platform/net_errors.h"
#include "platform/new_file.h"
#include "platform/socket.h"

using ascii::startsWithNoCase;

namespace {

// The longest header value kept (Location, Content-Type, a cookie's text).
constexpr std::size_t kValueMax = 4095;

// Steady time, so that setting the system clock can't fake or hide a silence. Only differences
// between two values mean anything, in whole seconds.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && ascii::isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// The value of a "Name: value" line, after the ':' and its blanks, up to the first of stops.
std::string_view headerValue(std::string_view line, std::string_view stops) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view value = skipBlanks(line.substr(colon + 1));
    // Without a stop character the search gives npos, the largest size, so the minimum also covers
    // that case and cuts at kValueMax.
    value = value.substr(0, std::min(value.find_first_of(stops), kValueMax));
    return value;
}

// The text after "name=" in a cookie's attributes, up to ';' or the end; nothing when absent.
std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name) {
    // Tried at each position, so the separators between attributes need no parsing of their own;
    // name has to bring its '='. The first match wins.
    for (std::size_t at = 0; at + name.size() <= attributes.size(); ++at) {
        if (!startsWithNoCase(attributes.substr(at), name)) continue;
        std::string_view value = attributes.substr(at + name.size());
        return value.substr(0, std::min(value.find(';'), kValueMax));
    }
    return std::nullopt;
}

// The size test comes first because the subtraction would wrap for a tail longer than the text. An
// empty tail matches.
bool endsWithNoCase(std::string_view text, std::string_view tail) {
    return tail.size() <= text.size() && ascii::equalNoCase(text.substr(text.size() - tail.size()), tail);
}

// Codes such as 300 and 304 are left out: followUp treats them as plain unsuccessful answers, even
// with a Location.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

// The state of one request.
struct HttpClient::Exchange {
    Str scheme, host, port, path, localName;
    int post = 0;
    // The port given, or the scheme's default. The port as given is kept apart, and a repeat after
    // a 401 passes that one on again.
    Str effectivePort;
    // Where the socket goes: the proxy when one is set, else the host itself.
    Str connectHost, connectPort;
    std::string target;  // connect host ":" port, for the status texts
    // Body bytes still to read. Without a Content-Length it stays so large that the close of the
    // connection ends the body.
    std::int64_t remaining = INT64_MAX;
    bool lengthKnown = false;
    std::int64_t expected = 0;
    Str location;
    bool badStatus = false;
    // Sum over all head lines, held against kMaxHeadBytes, so that many short lines are bounded as
    // well as one long one.
    std::size_t headBytes = 0;
    // The last figures worked out for Progress, kept here so that exchange can report them once
    // more after the body. -1 seconds means no estimate.
    int lastPercent = 0;
    int lastSecondsLeft = -1;
};

// Flags 0 make input wait for data under the time-out; the '\n' is where ReadLine ends a header
// line.
HttpClient::HttpClient() : connection_(std::make_unique<TcpClient>(0, '\n')) {}

HttpClient::~HttpClient() = default;

// Takes the percentage done and the seconds left (-1 when unknown). A result of 0 cancels the
// request; this one lets it go on.
int HttpClient::Progress(int, int) { return 1; }

// Runs on the fresh connection before a byte of the request is sent. 1 lets the exchange go on; 0
// ends it, with the reason in statusText.
int HttpClient::AfterConnect(const Str& scheme) {
    if (!ascii::equalNoCase(scheme.view(), "https")) return 1;
    if (!TlsAvailable()) {
        statusText = kNoTlsStatus;
        return 0;
    }
    // With a proxy the socket ends at the proxy, so a handshake here would be held with it and not
    // with the host.
    if (!proxyHost.empty()) {
        statusText = "500 HTTPS THROUGH A PROXY IS NOT SUPPORTED";
        return 0;
    }
    // Changed in a copy, so that the caller's own settings keep their mode.
    TlsSettings settings = tls;
    settings.mode = TlsSettings::Mode::Implicit;
    TlsOutcome outcome;
    if (StartClientTls(TcpConnection(), RequestHost().view(), settings, outcome) == 1) return 1;
    statusText = "500 " + outcome.error;
    return 0;
}

void HttpClient::SetProxy(const Str& host, const Str& port) {
    proxyHost = host;
    proxyPort = port;
}

void HttpClient::SetCredentials(const Str& user, const Str& password) {
    MemorySink sink;
    Base64Encoder encoder(sink, 0, '/');
    const Str pair = user + ":" + password;
    encoder.Write(pair.text(), pair.length());
    encoder.Finish();
    std::string_view text = sink.View();
    while (!text.empty() && ascii::isBlankOrLineEnd(text.back())) text.remove_suffix(1);
    // Without the trailing blanks and line ends: buildHead refuses credentials that hold a CR or
    // LF. The user "a" with the password "b" is kept as "YTpi".
    credentials = Str(text);
}

void HttpClient::trace(const std::string& line) const {
    if (verbose && traceStream) traceStream(line);
}

int HttpClient::parseUrl(const Str& url, UrlParts& parts) {
    parts = UrlParts{Str(""), Str(""), Str(""), Str(""), Str("")};
    std::string_view rest = url.view();
    if (rest.empty()) return 0;
    // A ':' ends a scheme only when none of '#', '/' or '?' comes before it: "/a:b" has no scheme
    // and is all path.
    const std::size_t first = rest.find_first_of("#/:?");
    if (first != std::string_view::npos && rest[first] == ':') {
        parts.scheme = Str(rest.substr(0, first));
        rest.remove_prefix(first + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        const std::size_t colon = authority.find(':');
        parts.host = Str(authority.substr(0, colon));
        if (colon != std::string_view::npos) parts.port = Str(authority.substr(colon + 1));
        if (slash == std::string_view::npos) return 1;
        rest.remove_prefix(slash + 1);
    }
    const std::size_t hash = rest.find('#');
    parts.path = Str(rest.substr(0, hash));
    if (hash != std::string_view::npos) parts.fragment = Str(rest.substr(hash + 1));
    return 1;
}

int HttpClient::Fetch(const Str& url, const Str& localName, int post) {
    UrlParts parts;
    if (!parseUrl(url, parts)) {
        statusText = "500 PARSE ERROR";
        return -1;
    }
    if (!ascii::equalNoCase(parts.scheme.view(), "http") && !ascii::equalNoCase(parts.scheme.view(), "https")) {
        statusText = "500 " + parts.scheme.str() + " UNSUPPORTED PROTOCOL";
        return -1;
    }
    // Reset here and not in Request, which also runs for redirects and repeats: the transcript
    // covers the whole chain, and the redirect limit counts across it.
    transcript = Str("");
    redirects_ = 0;
    return Request(parts.scheme, parts.host, parts.port, parts.path, localName, post);
}

int HttpClient::Request(const Str& scheme, const Str& host, const Str& port, const Str& path, const Str& localName,
                        int post) {
    Exchange x;
    x.scheme = scheme;
    x.host = host;
    x.port = port;
    x.path = path;
    x.localName = localName;
    requestHost_ = host;
    x.post = post;
    // A preset that exchange compares with later, to learn whether AfterConnect left a reason of
    // its own. Both places must keep the same text.
    statusText = "404 NOT FOUND";
    cancelled = 0;
    statusCode = 0;
    const bool https = ascii::equalNoCase(scheme.view(), "https");
    x.effectivePort = !port.empty() ? port : Str(https ? "443" : "80");
    const bool proxied = !proxyHost.empty();
    x.connectHost = proxied ? proxyHost : host;
    x.connectPort = proxied ? proxyPort : x.effectivePort;
    x.target = x.connectHost.str() + ":" + x.connectPort.str();
    const int result = exchange(x);
    // Closes on the early error returns too, so that the next request finds the connection free.
    connection_->Disconnect();
    return result;
}

// Always -1, so that callers can record the failure and leave in one statement. The text names the
// connected end, which is the proxy when one is set.
int HttpClient::fail(Exchange& x, const std::string& what) {
    statusText = "500 " + x.target + " " + what;
    return -1;
}

// Needed only with a proxy, where the connection's address filter would see the proxy and not the
// host asked for.
bool HttpClient::refusedHost(const Str& host) const {
    if (!publicAddressesOnly) return false;
    std::vector<platform::SocketAddress> addresses;
    // A name is the proxy's to resolve; a numeric address can be judged here.
    if (platform::resolveHost(host.view(), true, addresses) < 0) return false;
    // One address outside the public scope is enough to refuse the host.
    for (const platform::SocketAddress& address : addresses) {
        if (platform::addressScope(address) != platform::AddressScope::Public) return true;
    }
    return false;
}

// Writes the whole request head into head. The result is empty on success, else the reason for
// refusing, which exchange hands to fail.
std::string HttpClient::buildHead(Exchange& x, std::string& head) const {
    // Nothing of a request may start a line of its own: a CR or LF in a part of the URL, the
    // referer or a cookie would let the rest pass for a header of the owner's.
    auto oneLine = [](std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; };
    for (const Str* part : std::initializer_list<const Str*>{&x.scheme, &x.host, &x.effectivePort, &x.path, &referer, &credentials}) {
        if (!oneLine(part->view())) return "LINE BREAK IN REQUEST";
    }
    const char* method = x.post ? "POST" : "GET";
    if (!proxyHost.empty()) {
        head = std::string(method) + " " + x.scheme.str() + "://" + x.host.str() + ":" + x.effectivePort.str() + "/" +
               x.path.str() + " HTTP/1.0\r\n";
    } else {
        head = std::string(method) + " /" + x.path.str() + " HTTP/1.0\r\n";
    }
    if (!referer.empty()) head += "Referer: " + referer.str() + "\r\n";
    // The credentials go only where they were asked for: a redirect to another host or port
    // never carries them there.
    const bool authorized = ascii::equalNoCase(x.host.view(), authorizedHost_.view()) && x.effectivePort == authorizedPort_;
    // sendAuthorization is set by followUp after a 401, together with the host and port compared
    // above.
    if (sendAuthorization && !credentials.empty() && authorized)
        head += "Authorization: Basic " + credentials.str() + "\r\n";
    bool anyCookie = false;
    for (const Cookie& cookie : cookieJar) {
        const std::string_view domain = cookie.domain.view();
        std::string_view cookiePath = cookie.path.view();
        // The request's path has no leading '/', so the cookie's goes too: "/shop" becomes "shop"
        // and matches "shop/cart", while "/" becomes empty and matches every path.
        if (!cookiePath.empty()) cookiePath.remove_prefix(1);
        if (!endsWithNoCase(x.host.view(), domain) || !startsWithNoCase(x.path.view(), cookiePath)) continue;
        // Such a cookie is passed over; unlike a bad URL part, it doesn't stop the request.
        if (!oneLine(cookie.nameValue.view())) continue;
        // All matching cookies share one line: "a=1" and "b=2" give "Cookie: a=1; b=2".
        head += anyCookie ? ";" : "Cookie:";
        head += " " + cookie.nameValue.str();
        anyCookie = true;
    }
    if (anyCookie) head += "\r\n";
    head += "Host: " + x.host.str() + "\r\n";
    // Put in as it stands, so each header in it must bring its own CR LF.
    head += extraHeaders.str();
    head += "Accept: */*\r\n";
    if (x.post) {
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
        // Counts formData alone; exchange sends it as a separate block after the head.
        head += "Content-Length: " + std::to_string(formData.length()) + "\r\n";
    }
    head += "\r\n";
    if (head.size() > kWorkBufferSize) return "REQUEST HEAD TOO LONG";
    return "";
}

// The head as traces and the transcript show it: the credentials masked.
std::string HttpClient::maskedHead(const std::string& head) const {
    // An empty text is found at every position, so the loop below would never end.
    if (credentials.empty()) return head;
    std::string masked = head;
    const std::string secret = credentials.str();
    for (std::size_t at = masked.find(secret); at != std::string::npos; at = masked.find(secret, at))
        masked.replace(at, secret.size(), "********");
    return masked;
}

int HttpClient::exchange(Exchange& x) {
    trace("URL fetch " + x.scheme.str() + "://" + x.host.str() + ":" + x.effectivePort.str() + "/" + x.path.str());
    std::string head;
    // Built before connecting, so that a refused request opens no connection.
    if (const std::string refused = buildHead(x, head); !refused.empty()) return fail(x, refused);
    if (publicAddressesOnly && !proxyHost.empty() && refusedHost(x.host)) return fail(x, "ADDRESS NOT ALLOWED");

    TcpClient& c = *connection_;
    c.timeout = silenceSeconds;
    // The connection object is reused, so a filter left from an earlier request has to go first.
    c.addressFilter = nullptr;
    // Without a proxy the addresses are judged as the connection is made, on the very address to
    // be used, and a name can't resolve differently in between.
    if (publicAddressesOnly && proxyHost.empty()) {
        c.addressFilter = [](const platform::SocketAddress& address) {
            return platform::addressScope(address) == platform::AddressScope::Public;
        };
    }
    cancelled = !Progress(0, -1);
    const int connected = c.Connect(x.connectHost, x.connectPort);
    if (connected < 0) {
        // With a filter set, this code is read as the filter's refusal; without one it is an
        // ordinary connection failure.
        if (connected == -platform::wsa::kAccessDenied && c.addressFilter) return fail(x, "ADDRESS NOT ALLOWED");
        return fail(x, "CONNECTION FAILED");
    }
    trace("Connected to '" + x.target + "'");
    if (!AfterConnect(x.scheme)) {
        // The preset text still standing means that the hook gave no reason, so a general one is
        // supplied.
        if (statusText == "404 NOT FOUND") return fail(x, "ENABLE SSL FAILED");
        return -1;
    }
    trace("post connect");
    // Keeps a cancel asked for before connecting, which nothing has acted on yet; the loop in
    // readHead is the first to test it.
    cancelled = cancelled || !Progress(0, -1);

    transcript += Str(maskedHead(head));
    if (c.SendText(head) < 0) return fail(x, "WRITE FAILED");
    trace(maskedHead(head));
    if (x.post && !formData.empty() && c.SendText(formData.view()) < 0) return fail(x, "WRITE FORM DATA FAILED");

    if (const int headResult = readHead(x); headResult < 0) return headResult;

    if (statusCode >= 200 && statusCode <= 299) {
        // An announced size over the limit is turned down before any file is opened. A body
        // without a length is checked as it arrives, in readBody.
        if (x.lengthKnown && x.expected > bodyLimit) return fail(x, "BODY TOO LARGE");
        NewFile file(x.localName.str(), NewFile::Mode::Replace);
        if (!file.isOpen()) return fail(x, "TEMPORARY FILE FAILURE");
        const int bodyResult = readBody(x, file);
        c.Disconnect();
        trace("Disconnected");
        Progress(x.lastPercent, x.lastSecondsLeft);
        if (bodyResult < 0) return bodyResult;  // the file goes with its object
        if (!file.commit()) return fail(x, "TEMPORARY FILE FAILURE");
        return 1;
    }
    // followUp may start a new request on this same connection, so it has to be closed by now.
    c.Disconnect();
    trace("Disconnected");
    return followUp(x);
}

// Reads header lines up to the empty one and returns 1, or -1 with statusText set. Bytes of the
// body that arrived with the head stay in the connection's buffer for readBody.
int HttpClient::readHead(Exchange& x) {
    TcpClient& c = *connection_;
    // Set anew for every response, so that nothing from a redirect's head is taken for the final
    // answer's.
    lastModified = Str("none");
    expires = Str("none");
    contentType = Str("text/html");
    std::int64_t mark = nowSeconds();
    std::string line(kWorkBufferSize, '\0');
    while (!cancelled) {
        // Waits of one second at most, so that Progress is asked regularly and can cancel during a
        // long silence.
        const int ready = c.WaitReadable(1, 0);
        if (ready < 0) break;
        if (nowSeconds() - mark > silenceSeconds) {
            cancelled = 1;
            break;
        }
        if (ready == 0) {
            cancelled = !Progress(0, -1);
            continue;
        }
        const std::int64_t before = nowSeconds();
        const int length = c.ReadLine(line.data(), static_cast<int>(kWorkBufferSize - 1));
        // 0 is a close by the peer and a negative result a time-out or an error; before the empty
        // line each of them leaves the head incomplete.
        if (length < 1) {
            cancelled = 1;
            break;
        }
        std::string_view text(line.data(), static_cast<std::size_t>(length));
        x.headBytes += text.size();
        // A full buffer without '\n' is only a piece of a line; the rest would otherwise be parsed
        // as a header of its own.
        if (text.back() != '\n' && static_cast<std::size_t>(length) >= kWorkBufferSize - 1)
            return fail(x, "RESPONSE HEAD LINE TOO LONG");
        if (x.headBytes > kMaxHeadBytes) return fail(x, "RESPONSE HEAD TOO LONG");
        transcript += Str(text);
        // Measured with the line end still on: an empty line is "\r\n" or a bare "\n", 2 bytes or
        // 1.
        if (text.size() < 3) return 1;  // the empty line ends the head
        if (text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        trace(std::string(text));
        headerLine(x, text);
        // The time before the read, so that seconds spent waiting for the end of a slow line count
        // as silence.
        mark = before;
    }
    cancelled = 1;
    return fail(x, "CANCELLED");
}

void HttpClient::headerLine(Exchange& x, std::string_view line) {
    if (startsWithNoCase(line, "HTTP/")) {
        // "HTTP/<version> <code> <text>": the code is the number after the first blank.
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return;
        std::string_view code = skipBlanks(line.substr(blank + 1));
        if (code.empty() || !ascii::isDigit(code.front())) return;
        // Capped at 999 before narrowing, so that a long run of digits can't overflow the 32-bit
        // code.
        statusCode = static_cast<std::int32_t>(std::min<long long>(leadingNumber(code), 999));
        x.badStatus = statusCode < 200 || statusCode > 299;
        return;
    }
    if (startsWithNoCase(line, "Last-Modified:")) {
        lastModified = Str(headerValue(line, "\r\n"));
    } else if (startsWithNoCase(line, "Expires:")) {
        expires = Str(headerValue(line, "\r\n"));
    } else if (startsWithNoCase(line, "Location:")) {
        x.location = Str(headerValue(line, "\r\n"));
    } else if (startsWithNoCase(line, "Set-Cookie:")) {
        storeCookie(headerValue(line, "\r\n"), x.host);
    } else if (startsWithNoCase(line, "Content-Type:")) {
        // Cut at ';' as well: "text/html; charset=utf-8" is kept as "text/html".
        contentType = Str(headerValue(line, ";\r\n"));
    } else if (startsWithNoCase(line, "Content-Length:")) {
        // "Content-Length:" has 15 characters. A value that doesn't start with a digit leaves the
        // length unknown, and the body then runs until the peer closes.
        const std::string_view number = skipBlanks(line.substr(15));
        if (!number.empty() && ascii::isDigit(number.front())) {
            x.remaining = x.expected = leadingNumber(number);
            x.lengthKnown = true;
        }
    }
}

// Adds one Set-Cookie value to the jar, unless a cookie of the same name is held already, whatever
// its domain or path. "id=7; path=/a" gives the pair "id=7", the path "/a" and the requesting host
// as domain.
void HttpClient::storeCookie(std::string_view value, const Str& requestHost) {
    const std::size_t semicolon = value.find(';');
    const std::string_view nameValue = value.substr(0, semicolon);
    const std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : skipBlanks(value.substr(semicolon));
    if (nameValue.empty()) return;
    const std::string_view name = nameValue.substr(0, nameValue.find('='));
    for (const Cookie& cookie : cookieJar) {
        const std::string_view held = cookie.nameValue.view();
        if (held.substr(0, held.find('=')) == name) return;  // the first one stays
    }
    Cookie cookie;
    cookie.nameValue = Str(nameValue);
    const auto domain = attribute(attributes, "domain=");
    cookie.domain = domain ? Str(*domain) : requestHost;
    const auto path = attribute(attributes, "path=");
    cookie.path = path ? Str(*path) : Str("/");
    const auto expiry = attribute(attributes, "expires=");
    cookie.expires = expiry ? Str(*expiry) : Str("");
    cookieJar.push_back(std::move(cookie));
}

// Reads until the announced length is reached or, without one, until the peer closes. Returns 1,
// or -1 with statusText set; committing the file is left to exchange.
int HttpClient::readBody(Exchange& x, NewFile& file) {
    TcpClient& c = *connection_;
    std::int64_t received = 0;
    const std::int64_t start = nowSeconds();
    std::int64_t lastData = start;
    std::int64_t lastProgress = start;
    // The body goes to the file in large writes: few system calls, memory still bounded.
    const std::unique_ptr<char[]> block = std::make_unique<char[]>(kBodyBlockSize);
    std::size_t filled = 0;
    // An empty block counts as written. The block is marked empty whatever the result, since
    // callers give up on a failure.
    auto flush = [&]() {
        const bool written = filled == 0 || file.write(std::string_view(block.get(), filled));
        filled = 0;
        return written;
    };
    bool closed = false;
    while (!cancelled && x.remaining > 0) {
        // Body bytes that came with the head wait in the buffer, where no wait on the socket sees
        // them (WaitReadable knows only of whole lines there).
        const int ready = c.BufferedCount() > 0 ? 1 : c.WaitReadable(1, 0);
        const std::int64_t now = nowSeconds();
        if (ready < 0 || now - lastData > silenceSeconds) {
            cancelled = 1;
            break;
        }
        const std::int64_t elapsed = now - start;
        // With 200 bytes expected and 150 remaining: 100 - 75 = 25 percent. The test for more than
        // 0 guards the division.
        if (x.lengthKnown && x.expected > 0) x.lastPercent = static_cast<int>(100 - x.remaining * 100 / x.expected);
        // Scales the time so far to the whole body: 250 of 1000 bytes in 10 seconds make 40 in
        // all, so 30 are left. Before the first byte there is no rate to go by.
        x.lastSecondsLeft = received > 0 && x.lengthKnown
                                ? static_cast<int>(std::min<std::int64_t>(elapsed * x.expected / received - elapsed, INT32_MAX))
                                : -1;
        if (ready == 0) {
            cancelled = !Progress(x.lastPercent, x.lastSecondsLeft);
            continue;
        }
        const std::int64_t room = static_cast<std::int64_t>(kBodyBlockSize - filled);
        // Never asks for more than the announced length still allows. room is at least 1, because
        // a full block is flushed at once below.
        const int count = c.Read(block.get() + filled, static_cast<int>(std::min(x.remaining, room)));
        if (count <= 0) {
            // Only an orderly close may end a body of unknown length, so it is kept apart from
            // time-outs and errors.
            closed = count == 0;
            if (!closed) cancelled = 1;
            break;
        }
        filled += static_cast<std::size_t>(count);
        x.remaining -= count;
        received += count;
        bytesReceived = received;
        lastData = now;
        if (received > bodyLimit) return fail(x, "BODY LARGER THAN " + std::to_string(bodyLimit) + " BYTES");
        if (filled == kBodyBlockSize && !flush()) return fail(x, "TEMPORARY FILE FAILURE");
        // At most one call a second while data streams in, however small the reads are.
        if (now != lastProgress) {
            lastProgress = now;
            cancelled = !Progress(x.lastPercent, x.lastSecondsLeft);
        }
    }
    bytesReceived = received;
    if (!flush()) return fail(x, "TEMPORARY FILE FAILURE");
    // A known length must be met in full. Once it is, a cancel that came with the last bytes no
    // longer matters.
    if (x.lengthKnown && x.remaining > 0) return fail(x, cancelled ? "CANCELLED" : "BODY CUT SHORT");
    if (!x.lengthKnown && !closed) return fail(x, "CANCELLED");
    x.lastPercent = 100;
    x.lastSecondsLeft = 0;
    return 1;
}

// Decides what an answer outside 2xx leads to: a redirect, one repeat with credentials, or the
// final result. The new request runs nested in this one, and its result becomes the result of
// both.
int HttpClient::followUp(Exchange& x) {
    if (isRedirect(statusCode) && !x.location.empty()) {
        // Counted across the nested requests, which also bounds how deep they can go.
        if (++redirects_ > kMaxRedirects) {
            statusText = "500 " + std::to_string(kMaxRedirects) + " REDIRECTS IN A ROW";
            return 0;
        }
        std::string_view location = x.location.view();
        std::string url;
        if (startsWithNoCase(location, "http:") || startsWithNoCase(location, "https:")) {
            url = std::string(location);
        } else {
            // A relative location is taken from the server's root.
            url = x.scheme.str() + "://" + x.host.str() + ":" + x.effectivePort.str();
            if (!location.starts_with('/')) url += '/';
            if (location.starts_with("../")) {
                location.remove_prefix(2);
                url.resize(url.rfind('/'));
            }
            url += location;
        }
        trace("Redirect to '" + x.location.str() + "' (" + url + ")");
        UrlParts parts;
        if (!parseUrl(Str(url), parts)) {
            statusText = "500 " + x.location.str() + " PARSE LOCATION FAILED";
            return 0;
        }
        // The post argument is 0, so every redirect is followed with GET and the form data isn't
        // sent again.
        return Request(parts.scheme, parts.host, parts.port, parts.path, x.localName, 0);
    }
    // The test of sendAuthorization allows a single repeat: a second 401 falls through and ends as
    // 0.
    if (statusCode == 401 && !credentials.empty() && !sendAuthorization) {
        sendAuthorization = 1;
        // Binds the credentials to the host and port that asked; buildHead compares both for every
        // later request, redirects included.
        authorizedHost_ = x.host;
        authorizedPort_ = x.effectivePort;
        return Request(x.scheme, x.host, x.port, x.path, x.localName, x.post);
    }
    return x.badStatus ? 0 : 1;
}
