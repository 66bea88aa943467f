// The keywords of zelkor.txt that a CGI request reads: the work folder and the reply's MIME type,
// character set and extraction (before any option), and the page templates ("-title",
// "-config").
#pragma once

#include "base/str.h"

struct RunSettings;

// ZELKOR_PATH, MIME, CHARSET and EXTRACT; the first keyword a line begins with decides. The work
// folder is the file's last ZELKOR_PATH, else the environment's, else the private default.
void readCgiKeywords(RunSettings& s, const Str& configPath);

// FONT, TITLE, HEADER, TRAILER, BACKGROUND, TEXT and BGCOLOR; then configFile := 1. False, with
// nothing changed, when the file does not exist.
bool readPageTemplates(RunSettings& s, const Str& configPath);

// The web mail's own keywords: whether a CGI send may go out without a logged-in user (a contact
// form, WEB_SEND_ANONYMOUS) and the only recipients such a send may have (WEB_SEND_TO, a comma
// list).
struct AnonymousSend {
    bool allowed = false;
    Str recipients;
};
AnonymousSend readAnonymousSend(const Str& configPath);
