// The CGI option string: a web server passes a query string that begins with "-cgi" as the
// program's arguments.
#pragma once

#include <span>

// 1 when the run is not a CGI request or its options were applied; 0 when an option tried to
// leave the work directory (the cycle then fails).
int parseCgiOptions(std::span<const char* const> args);
