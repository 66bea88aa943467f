// The readers of zelkor.txt, the keyword file in the current directory: the start-up keywords
// (PROXY_HOST, PROXY_PORT; every cycle, before the command line) and the configuration keywords
// (readConfigFile; every cycle after the command line, only when configFile is set). Lines that no
// configuration keyword takes go to the interface strings. Nothing is printed; a missing file is
// not an error. The line and value rules below are shared with the CGI keyword reader.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "base/str.h"

inline constexpr const char* kConfigFileName = "zelkor.txt";

// The longest line each reader takes; a longer line is read as several lines of at most that
// many characters.
inline constexpr std::size_t kStartupLineMax = 1022;
inline constexpr std::size_t kConfigLineMax = 4094;

// The longest value a keyword takes: most configuration keywords 255 characters, the few that
// carry paths, credentials or criteria (and every start-up keyword) 1,023.
inline constexpr std::size_t kShortValueMax = 255;
inline constexpr std::size_t kLongValueMax = 1023;

struct RunSettings;

// Every keyword of zelkor.txt that these readers know (start-up and configuration keywords), each
// once, in table order; for the manual page's check.
std::vector<std::string_view> configKeywords();

// Reads PROXY_HOST and PROXY_PORT into proxyHost and proxyPort.
void readStartupKeywords(RunSettings& s, const Str& path = kConfigFileName);

// Applies the configuration keywords to the settings and offers the other lines to
// loadInterfaceString; returns at once when configFile is off.
void readConfigFile(RunSettings& s, const Str& path = kConfigFileName);

// A keyword line's value: the text after the line's first white-space-delimited word and the
// white space behind it, up to the first CR, LF or NUL, at most maxLen characters. Empty when
// the line holds nothing more. A view into line.
std::string_view configValue(std::string_view line, std::size_t maxLen);

// Calls onLine with each line of the file, at most maxLine characters each (line end removed).
// A piece that no line end closes is used only when more of the file follows it, so a last line
// without a line end is not read. False when the file cannot be opened.
bool forEachConfigLine(const Str& path, std::size_t maxLine,
                       const std::function<void(std::string_view)>& onLine);
