/*
 * Decides whether a web request may go on, and answers it with a refusal page when it may not.
 * guardRequest first requires that a change or a send comes from a form of this site, judged by
 * the request's headers. A send must then come from a user whom the web server or the mail host
 * accepts, or go solely to recipients that the configuration opens to everybody. The form has to
 * be read into the settings beforehand, because the log-in and the recipients are taken from
 * there.
 */
#include "web/request_guard.h"

#include <string>
#include <string_view>

#include "address_text.h"
#include "base/ascii.h"
#include "output.h"
#include "platform/process.h"
#include "protocol_objects.h"
#include "receive/mailbox.h"
#include "run_settings.h"
#include "url_attachment.h"
#include "web/read_form.h"
#include "web/cgi_keywords.h"
#include "web/http_auth.h"

namespace {

std::string env(const char* name) { return environmentVariable(name).value_or(""); }

// The host of an address (scheme://host[:port]/...), without its port, in lower case.
std::string hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // An address without a scheme gives an empty host, which fromOwnPages never takes for its own.
    if (scheme == std::string_view::npos) return "";
    url.remove_prefix(scheme + 3);
    // The path is cut off first, so that an '@' or ':' in it cannot be mistaken for a part of the
    // host. "me@Mail:8080/x" leaves "mail" in the end.
    url = url.substr(0, url.find_first_of("/?#"));
    const std::size_t at = url.rfind('@');
    if (at != std::string_view::npos) url.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so it is kept up to its bracket. If the bracket is
    // missing, npos + 1 wraps to 0 and the host is empty.
    if (!url.empty() && url.front() == '[') {
        url = url.substr(0, url.find(']') + 1);
    } else {
        url = url.substr(0, url.find(':'));
    }
    std::string host(url);
    for (char& c : host) c = ascii::lower(c);
    return host;
}

std::string serverHost() {
    std::string name = env("SERVER_NAME");
    if (name.empty()) return "";
    // The scheme is added so that the server's name passes through the same steps as the addresses
    // compared with it, losing a port and capital letters.
    return hostOf("http://" + name);
}

void refusal(const RunSettings& s, const std::string& why) {
    if (!s.upload) outText("\r\n");  // a multipart form already ended the header block
    // The reason is inserted as HTML without escaping; the callers pass fixed sentences, and text
    // from a request would have to be escaped first.
    outText("<html><head><title>Refused</title></head><body><p>" + why + "</p></body></html>\n");
    errLine("Refused: " + why);
}

// Every recipient of the lists is one that a send without log-in may reach.
bool onlyListedRecipients(const RunSettings& s, const Str& allowed) {
    // Recipients in a list file are not examined here, so a send that names such a file does not
    // qualify.
    if (!s.toListFile.empty() || !s.ccListFile.empty() || !s.bccListFile.empty()) return false;
    auto listed = [&allowed](std::string_view address) {
        std::string_view rest = allowed.view();
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const Str entry = bareAddress(Str(rest.substr(0, comma)));
            // Both sides are reduced to the bare address and compared without regard to case. An
            // empty list of allowed recipients matches nothing.
            if (!entry.empty() && ascii::equalNoCase(entry.view(), address)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return false;
    };
    bool any = false;
    for (const Str* list : {&s.to, &s.cc, &s.bcc}) {
        std::string_view rest = list->view();
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const Str address = bareAddress(Str(rest.substr(0, comma)));
            if (!address.empty()) {
                // One recipient outside the list rules out the whole send, be it in To, Cc or Bcc.
                if (!listed(address.view())) return false;
                any = true;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // Empty entries between commas are skipped, so lists holding nothing else end here with false:
    // at least one listed recipient is needed.
    return any;
}

// The receive host accepts the user and password.
bool receiveHostAccepts(const RunSettings& s, const Str& user, const Str& password) {
    // An incomplete log-in is turned down before any connection is made.
    if (user.empty() || password.empty()) return false;
    Mailbox* box = currentMailbox(s);
    if (!box) return false;
    const bool imap = s.imapMode != 0;
    const Str& host = imap ? s.imapHost : s.pop3Host;
    const Str& port = imap ? s.imapPort : s.pop3Port;
    // A mail host that cannot be reached counts as a failed log-in, not as an accepted one.
    if (box->Open(host, port, s.certificate, s.connectLevel) <= 0) return false;
    const bool accepted = box->Login(user, password) >= 1;
    // The connection served only to test the password, so it is ended whether or not the log-in
    // succeeded.
    box->Disconnect();
    return accepted;
}

bool loggedIn(const RunSettings& s) {
    // The web server sets REMOTE_USER once it has authenticated the user itself, so the mail host
    // need not be asked.
    if (!env("REMOTE_USER").empty()) return true;
    // Copies, because the settings are constant here and the credentials from the header may
    // replace both values.
    Str user = s.user, password = s.password;
    if (s.auth) {
        // A server that passes the credentials on without checking them: the mail host does.
        const std::string header = env("HTTP_AUTHORIZATION");
        const std::size_t blank = header.find(' ');
        if (blank == std::string::npos || !decodeBasicCredentials(std::string_view(header).substr(blank + 1), user, password))
            return false;
    }
    return receiveHostAccepts(s, user, password);
}

// The request's "-url" resources, fetched into its own folder (gone at the end of the run).
void attachRequestUrls(const RunSettings& s) {
    if (s.cgiUrls.empty()) return;
    const std::string& folder = requestFolder(s.workDirectory);
    // A missing folder does not stop the send: the message goes out without these resources, and
    // the log has a warning.
    if (folder.empty()) {
        errLine("WARNING: no folder for the web resources of this request under the work folder");
        return;
    }
    for (const Str& url : s.cgiUrls) attachCgiUrl(s, currentSender(s), url, Str(folder));
}

}  // namespace

// A new option that changes messages or folders must be added here, or guardRequest will let it
// through without asking where the request came from.
bool asksForChange(const RunSettings& s, bool sending) {
    return sending || s.deleteRequested || !s.moveTo.empty() || !s.copyTo.empty() || !s.createFolder.empty() ||
           !s.deleteFolder.empty() || s.purge;
}

bool fromOwnPages() {
    // Following a link or a refresh sends a GET, so neither can trigger a change.
    if (!ascii::equalNoCase(env("REQUEST_METHOD"), "POST")) return false;
    const std::optional<std::string> site = environmentVariable("HTTP_SEC_FETCH_SITE");
    // When the browser sends this header it decides alone, and Origin and Referer are not
    // consulted. "same-site" and "none" are turned down too.
    if (site) return ascii::equalNoCase(*site, "same-origin");
    const std::string self = serverHost();
    if (self.empty()) return false;
    const std::optional<std::string> origin = environmentVariable("HTTP_ORIGIN");
    if (origin) return hostOf(*origin) == self;  // "null" names no host
    const std::optional<std::string> referer = environmentVariable("HTTP_REFERER");
    // Reached only without the two headers above; with no Referer either, the origin is unknown
    // and the answer is no.
    return referer && hostOf(*referer) == self;
}

bool guardRequest(RunSettings& s, bool sending, const Str& configPath) {
    // Outside CGI mode there is no web request to judge.
    if (!s.cgiMode) return true;
    if (asksForChange(s, sending) && !fromOwnPages()) {
        refusal(s, sending ? "Nothing was sent: a message is sent only from a form of these pages."
                           : "Nothing was changed: messages and folders change only from a form of these pages.");
        return false;
    }
    // Reading and folder changes need no log-in test here.
    if (!sending) return true;
    if (loggedIn(s)) {
        // Web resources are fetched only after the log-in has been accepted, and before the caller
        // goes on to send.
        attachRequestUrls(s);
        return true;
    }
    const AnonymousSend anonymous = readAnonymousSend(configPath);
    // Both conditions are needed: the configuration must allow sending without log-in, and the
    // recipients must be on its list.
    if (anonymous.allowed && onlyListedRecipients(s, anonymous.recipients)) {
        // The message itself still goes out; only its web resources are left behind, with one
        // warning for each.
        for (const Str& url : s.cgiUrls)
            errLine("WARNING: URL '" + url.str() + "' not fetched: web resources are attached only for a user who logged in");
        return true;
    }
    refusal(s, "Nothing was sent: log in to send mail.");
    return false;
}
