// A value that goes into one line of a header or a status text: a CR or LF in it would end the
// line there and let the rest pass for a header (or a reply) of its own, so each becomes a blank.
// The length stays, so the value reads as it was written, line breaks apart.
#pragma once

#include <string>
#include <string_view>

inline std::string oneLine(std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}
