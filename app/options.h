// The command-line options: one table of option words and their actions over RunSettings.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/str.h"

struct RunSettings;

// The entry's first pass: "-host:", "-firewall:", "-port:", "-config", "-meter:", "-free" and
// "-imap", taken before the start-up keywords so that later sources can override them.
void firstPass(RunSettings& s, std::span<const char* const> args);

// The file of a "-meter:" argument (unquoted); nothing for any other argument.
std::optional<Str> meterFileOption(std::string_view arg);

// Applies every argument after the program name, in order. Unknown arguments are ignored.
void parseOptions(RunSettings& s, std::span<const char* const> args);

// Every option word the command line accepts, in table order, then the words only the entry's
// passes take ("-config", "-meter:", "-free"). A word that ends in ':' takes a value after it.
// The manual page and the shell completion are checked and built against this list.
std::vector<std::string_view> optionWords();

// Applies one option word; returns false when no option of the table matches it.
bool applyOption(RunSettings& s, std::string_view arg);

// Hook for "-a:" (attach a file now): the send road installs it. Until then the option is
// accepted and does nothing. It gets the settings as the option finds them (they name the
// current sender).
using AttachHook = void (*)(const RunSettings& s, const Str& path);
void setAttachHook(AttachHook hook);
// Hook for "-url:" (fetch a URL now and attach what it gives): the send road installs it.
using UrlHook = void (*)(RunSettings& s, const Str& url);
void setUrlHook(UrlHook hook);
