// TextFile: reads a text file line by line with a cap on the line length, the one line reader of
// every keyword, list and alias file. A line longer than the cap comes out in pieces.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_closer.h"

class TextFile {
public:
    explicit TextFile(std::string_view path);

    bool isOpen() const { return file_ != nullptr; }

    // The next piece of at most maxChars characters, without its line end ('\n' and a CR before
    // it stay out of the piece only for the '\n'; CR is kept for callers that strip it).
    // terminated tells whether the piece ended at a '\n'. False at the end of the file.
    bool readLine(std::string& line, std::size_t maxChars, bool& terminated);

private:
    OwnedFile file_;
};

// The line end of a text file this program writes byte for byte (not through the C run-time's text
// mode): CR LF on Windows, LF on POSIX, as each system's own text files have them.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// Whether a file (or folder) of that name exists.
bool fileExists(std::string_view path);
