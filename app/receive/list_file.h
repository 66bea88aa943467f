// Writing an address list back to a file, one entry a line (the subscriber file of a list).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"

// The entries of a ','-separated list, unchanged. An entry whose first non-blank character is a
// double quote runs at least to the closing quote, so a comma inside the quotes does not split
// it (an unclosed quote runs to the end). Empty entries are left out.
std::vector<std::string_view> listFileEntries(std::string_view list);

// Replaces the file by one that holds every entry of the list followed by the system's line end
// (kTextLineEnd: LF, CR LF on Windows): the new text is written to a temporary file in the same
// folder, which then takes the file's name, so that the old list stays whole until the new one is.
// False (errno set) when that failed; the file is unchanged then.
bool writeListFile(const Str& list, const Str& fileName);
