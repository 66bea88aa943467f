/*
 * Turns a URL option into a local file and, when the fetch succeeds, into an attachment of the
 * message. The command line form goes through urlTarget, which splits the value into URL and local
 * name, and then fetches with the run's credentials and referer. The CGI form works out its own
 * file name and sends neither. Both set up a client of their own completely before Fetch and take
 * a result of 1 as the only success.
 */
#include "url_attachment.h"

#include "connection_security.h"
#include "net/tls_settings.h"

#include <string>

#include "base/ascii.h"
#include "net/http_client.h"
#include "output.h"
#include "receive/save_attachment.h"
#include "run_settings.h"
#include "send/sender.h"

UrlTarget urlTarget(const Str& value, const Str& extractDir) {
    UrlTarget target;
    target.url = value;
    target.localName = extractDir.empty() ? Str("") : extractDir + kPathSeparator;
    HttpClient::UrlParts parts;
    HttpClient::parseUrl(value, parts);
    std::string_view file = parts.path.view();
    if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (const std::size_t bar = file.rfind('|'); bar != std::string_view::npos) file = file.substr(0, bar);
    if (const std::size_t query = file.find('?'); query != std::string_view::npos) file = file.substr(0, query);
    target.fileName = Str(file);
    const std::string_view url = value.view();
    if (const std::size_t bar = url.rfind('|'); bar != std::string_view::npos) {
        target.url = Str(url.substr(0, bar));
        target.localName += Str(url.substr(bar + 1));
    } else {
        target.localName += target.fileName;
    }
    return target;
}

// The URL is stored in the settings before the scheme is looked at, so it stays there even when
// nothing is fetched. A null sender still gets the file written, just not attached.
void attachUrl(RunSettings& s, Sender* sender, const Str& value) {
    const UrlTarget target = urlTarget(value, s.extractDir);
    s.url = target.url;
    HttpClient::UrlParts parts;
    // Parsed again from the cleaned URL, so that a "|name" cannot end up in the parts.
    HttpClient::parseUrl(target.url, parts);
    if (s.verbose) {
        outLine("Scheme = '" + parts.scheme.str() + "', host = '" + parts.host.str() + ", port = '" + parts.port.str() +
                "', file = '" + target.fileName.str() + "', localname = '" + target.localName.str() + "'");
    }
    const std::string_view scheme = parts.scheme.view();
    if (!ascii::equalNoCase(scheme, "http") && !ascii::equalNoCase(scheme, "https")) return;
    HttpClient client;
    client.tls = tlsSettingsFor(s, false);
    client.verbose = s.verbose;
    client.traceStream = [](std::string_view line) { errLine(std::string(line)); };
    if (!s.user.empty()) client.SetCredentials(s.user, s.password);
    if (!s.proxyHost.empty()) client.SetProxy(s.proxyHost, s.proxyPort);
    if (!s.referer.empty()) client.referer = s.referer;
    const int result = client.Fetch(target.url, target.localName, 0);
    if (result == 1) {
        if (sender) sender->AddAttachment(target.localName);
    } else {
        errLine("WARNING: URL '" + target.url.str() + "' does not exist! (" + std::to_string(client.statusCode) + ")");
        // A build without TLS has its own text and is tested first; otherwise the reason appears
        // for a negative result, or for any failure in a verbose run.
        if (client.statusText == HttpClient::kNoTlsStatus)
            errLine("Could not fetch '" + target.url.str() + "': HTTPS is not available in this build");
        else if (result < 0 || s.verbose)
            errLine("Status: " + client.statusText);  // why: the time-out, the limit, the refusal
    }
    if (s.verbose) outText(client.transcript.str());
}

// Unlike attachUrl, this takes a '|' as part of the value, leaves the settings unchanged and
// passes on no user, password or referer, which would otherwise go to whatever host the request
// names.
void attachCgiUrl(const RunSettings& s, Sender* sender, const Str& value, const Str& folder) {
    HttpClient::UrlParts parts;
    HttpClient::parseUrl(value, parts);
    std::string_view file = parts.path.view();
    if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (const std::size_t query = file.find('?'); query != std::string_view::npos) file = file.substr(0, query);
    const Str localName = (folder.empty() ? Str("") : folder + kPathSeparator) + safeAttachmentName(file);
    HttpClient client;
    client.tls = tlsSettingsFor(s, false);
    client.publicAddressesOnly = true;
    if (!s.proxyHost.empty()) client.SetProxy(s.proxyHost, s.proxyPort);
    if (client.Fetch(value, localName, 0) == 1) {
        if (sender) sender->AddAttachment(localName);
        return;
    }
    errLine("WARNING: URL '" + value.str() + "' does not exist! (" + std::to_string(client.statusCode) + ")");
}
