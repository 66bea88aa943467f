// The CGI option string: a web server passes a query string that begins with "-cgi" as the
// program's arguments (split at '+', or, for a server that never splits it, the whole
// QUERY_STRING, which cgiArguments splits the same way).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/str.h"
#include "config_file.h"

struct RunSettings;

// True when the run is not a CGI request or its options were applied and the first header lines
// written; false when an option tried to leave the work directory ("Attempted path indirection":
// no header line is written and the cycle fails).
bool parseCgiOptions(RunSettings& s, std::span<const char* const> args, const Str& configPath = kConfigFileName);

// Started by a web server (GATEWAY_INTERFACE set) without arguments: the program name followed by
// QUERY_STRING split at every '+', as a server that splits the query gives them. Nothing (an
// empty list) otherwise.
std::vector<std::string> cgiArguments(const std::string& programName);

// True when a web server started the program (GATEWAY_INTERFACE is set). Every argument is then
// a piece of the query, which only the CGI option table reads: none of them is a command-line
// option, so a request can never name a log file, a file to remove, a command or a meter file.
bool startedAsCgiProgram();
