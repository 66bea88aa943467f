// The state that every link and form of the web mail pages carries back to the program: the
// receive host, the configuration flag, IMAP mode and folder, and the credentials (the marker of
// HTTP authentication, or the user and password in the link or in hidden fields).
#pragma once

#include <string>

#include "base/str.h"

struct RunSettings;

// A value inside a self-link: urlEncode, and '-' as "%2D" too, since the option string starts an
// option at every '-' (a user "jean-luc" or a file "q3-report.pdf" would otherwise break the link).
std::string linkValue(const Str& text);

// imapHost in IMAP mode, else pop3Host.
const Str& receiveHost(const RunSettings& s);
// scriptUrl + "/" + "?-cgi:".
std::string selfQuery(const RunSettings& s);
// S: "-host:" host, "&-config", and in IMAP mode "&-imap" and "&-mbox:" folder.
std::string stateOptions(const RunSettings& s);
// The same after the host: what the Compose link adds behind its own "-to:".
std::string stateAfterHost(const RunSettings& s);
// L: "&-auth", or "&-user:" and "&-pass:" with their values.
std::string linkCredentials(const RunSettings& s);
// P: "&-auth", or "&-post" (the form then carries H).
std::string formCredentials(const RunSettings& s);
// H: the hidden user and password fields, only without HTTP authentication.
std::string hiddenFields(const RunSettings& s);
// "<form method=post action=\"" + scriptUrl/?-cgi: + S + P + tail + "\">".
std::string standardForm(const RunSettings& s, const std::string& tail);
// "<input type=submit value=\"" + label + "\">".
std::string submitButton(const Str& label);
// The scheme and host of this web mail, for forms that post to an absolute address: "https" on
// port 443, else "http"; SERVER_NAME; and SERVER_PORT when it is not the scheme's own.
std::string absoluteBase();
// The browser is one whose forms cannot upload files (Internet Explorer 3 and older).
bool isOldBrowser();
