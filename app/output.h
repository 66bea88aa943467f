// The front end's one output module: results and progress to standard output, failure lines to
// standard error, every line ended with '\n' and flushed at once. "-log:" sends both into a file.
#pragma once

#include <string_view>

// A whole line on standard output / standard error (the '\n' is added).
void outLine(std::string_view text);
void errLine(std::string_view text);

// Text without a line end (page fragments, "\r\n" of the CGI header block); flushed at once.
void outText(std::string_view text);
void errText(std::string_view text);

// True when every line written so far has ended: the progress line, which draws from the start of
// the line, would otherwise hide the text of a line still open.
bool consoleAtLineStart();

// A hint for a person at the console, on a line of its own after the error line it explains,
// "hint: " in front. Written only when standard error is a terminal: scripts and log files see
// the error lines exactly as they always were.
void errHint(std::string_view text);

// Appends both streams to the log file from now on. When the file cannot be opened, output is
// discarded, as the user asked for nothing on the console.
void redirectOutputToLog(const char* path);
