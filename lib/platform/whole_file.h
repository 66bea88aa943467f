// Whole-file writes: a small file replaced in one go (the progress meter, marker files).
#pragma once

#include <string>
#include <string_view>

// Creates the file or empties it, writes the bytes and closes it. False when it could not be
// opened or not every byte was written; the caller decides whether that matters.
bool writeWholeFile(const std::string& path, std::string_view bytes);
