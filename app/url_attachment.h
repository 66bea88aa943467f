// "-url:": fetches a web resource at the moment the option is read and attaches it to the
// message of the run. "url|name" names the local file; otherwise it is the last part of the
// URL's path (before any '?'), in the extraction folder when one is set.
#pragma once

#include "base/str.h"

class Sender;
struct RunSettings;

// The local file a "-url:" value is fetched into, and the URL itself (without its "|name").
struct UrlTarget {
    Str url;
    Str localName;
    Str fileName;  // the name taken from the URL's path
};
UrlTarget urlTarget(const Str& value, const Str& extractDir);

// Fetches the URL (http, and https when the build speaks TLS) with the run's proxy, credentials
// and referer and hands the file to the sender. Only a 2xx answer with its whole body is
// attached; anything else writes "WARNING: URL '<url>' does not exist! (<status>)" and
// attaches nothing, so that an error page never travels as the resource; a failure of the
// fetch itself (no answer, a limit, a time-out) adds "Status: <reason>". Other schemes are
// passed over in silence.
void attachUrl(RunSettings& s, Sender* sender, const Str& value);

// The CGI form of the option (a web mail request's "-url"): the value names a resource only,
// never a local name; the file goes into the folder given (the work folder, or the extraction
// folder) under the cleaned last part of the URL's path. Since a stranger names the URL, only
// addresses of the public Internet are fetched from, also after a redirect. As on the command
// line, only a 2xx answer is attached and anything else writes the WARNING line.
void attachCgiUrl(const RunSettings& s, Sender* sender, const Str& value, const Str& folder);
