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

// Creates (or empties) the file and writes every entry of the list followed by a line feed.
// False when the file could not be opened or written.
bool writeListFile(const Str& list, const Str& fileName);
