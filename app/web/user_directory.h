// The web mail user's own folder under the work folder, where a message view saves the
// attachments that its links download: workDirectory/zelkor.tmp/~<user>.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/str.h"

struct RunSettings;

// The user name as a folder name: every character other than letters, digits, '.', '-', '_'
// and '@' becomes '_'. Nothing for an empty name, ".", or "..".
std::optional<std::string> userFolderName(std::string_view user);

// The folder's path; nothing when the user name cannot name a folder.
std::optional<std::string> userDirectory(const RunSettings& s);

// Makes the work folder, zelkor.tmp and the user's folder, each private to the program's user.
// True when the user's folder exists afterwards.
bool makeUserDirectory(const std::string& path, const RunSettings& s);
