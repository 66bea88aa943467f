// The CGI option string: a web server passes a query string that begins with "-cgi" as the
// program's arguments.
#pragma once

#include <span>

struct RunSettings;

// True when the run is not a CGI request or its options were applied; false when an option
// tried to leave the work directory (the cycle then fails).
bool parseCgiOptions(RunSettings& s, std::span<const char* const> args);
