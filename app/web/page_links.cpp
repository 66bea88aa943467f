/*
 * Builds the pieces of text from which the pages make links and forms that return to this program
 * with the same state. Options are strung together behind "?-cgi:", and the log-in travels either
 * in a link, in hidden form fields, or as the "-auth" marker alone. The functions keep no state of
 * their own: they read the settings, or the web server's environment for the address and the
 * browser.
 */
#include "web/page_links.h"

#include "address_text.h"
#include "base/ascii.h"
#include "platform/process.h"
#include "run_settings.h"
#include "web/html_escape.h"

std::string linkValue(const Str& text) {
    std::string out;
    // The hyphens are replaced after the encoding, since the '%' of a "%2D" put in earlier would
    // itself be encoded.
    const Str encoded = urlEncode(text, false);
    for (char c : encoded.view()) {
        if (c == '-') out += "%2D";
        else out.push_back(c);
    }
    return out;
}

const Str& receiveHost(const RunSettings& s) { return s.imapMode ? s.imapHost : s.pop3Host; }

std::string selfQuery(const RunSettings& s) { return s.scriptUrl.str() + "/" + "?-cgi:"; }

std::string stateAfterHost(const RunSettings& s) {
    std::string out;
    if (s.configFile) out += "&-config";
    if (s.imapMode) {
        out += "&-imap";
        if (!s.mailboxName.empty()) out += "&-mbox:" + linkValue(s.mailboxName);
    }
    return out;
}

// The first option has no '&' because it directly follows "?-cgi:". Host "mail1" in IMAP mode with
// folder "INBOX" gives "-host:mail1&-imap&-mbox:INBOX".
std::string stateOptions(const RunSettings& s) { return "-host:" + receiveHost(s).str() + stateAfterHost(s); }

std::string linkCredentials(const RunSettings& s) {
    if (s.auth) return "&-auth";
    return "&-user:" + linkValue(s.user) + "&-pass:" + linkValue(s.password);
}

// "&-post" makes readForm read the body, where the fields written by hiddenFields bring the user
// and password back. The two functions must therefore keep testing the same flag.
std::string formCredentials(const RunSettings& s) { return s.auth ? "&-auth" : "&-post"; }

std::string hiddenFields(const RunSettings& s) {
    if (s.auth) return "";
    return "<input type=hidden name=zelkor_user value=\"" + htmlEscape(s.user).str() + "\">" +
           "<input type=hidden name=zelkor_pass value=\"" + htmlEscape(s.password).str() + "\">";
}

std::string standardForm(const RunSettings& s, const std::string& tail) {
    return "<form method=post action=\"" + selfQuery(s) + stateOptions(s) + formCredentials(s) + tail + "\">";
}

std::string submitButton(const Str& label) { return "<input type=submit value=\"" + label.str() + "\">"; }

std::string absoluteBase() {
    const std::string port = environmentVariable("SERVER_PORT").value_or("");
    const bool https = port == "443";
    std::string base = std::string(https ? "https" : "http") + "://" + environmentVariable("SERVER_NAME").value_or("");
    // Behind a server on a port of its own the address must name it, or the form posts elsewhere.
    if (!port.empty() && port != "80" && port != "443" && base.find(':', 8) == std::string::npos) base += ":" + port;
    return base;
}

bool isOldBrowser() {
    const std::string agent = environmentVariable("HTTP_USER_AGENT").value_or("");
    // The dot after the digit matters: without it "MSIE 1" would also match "MSIE 10.0".
    for (const char* old : {"Microsoft Internet Explorer/", "MSIE 1.", "MSIE 2.", "MSIE 3."})
        if (ascii::findNoCase(agent, old)) return true;
    return false;
}
