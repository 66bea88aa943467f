// HTTP Basic authentication of a web mail job ("-auth"): the web server asked for the password
// (and, behind a server that checks it, checked it); the mail log-in uses the same credentials.
#pragma once

#include <string_view>

#include "base/str.h"

struct RunSettings;

// The credentials of an Authorization header's word: true when the decoded text's first line
// holds a ':', with user before the first ':' and password after it.
bool decodeBasicCredentials(std::string_view word, Str& user, Str& password);

// The check before a web mail job: true when it may go on with user and password from the
// request; false after the status page (403 for another scheme, 401 without credentials or on
// "-logout", 400 for credentials without ':'), which ends the job with result 1.
bool checkHttpAuthentication(RunSettings& s);
