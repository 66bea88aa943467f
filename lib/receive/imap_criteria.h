// Search and sort criteria as command arguments. Criteria are IMAP syntax of the user's own
// (FROM "ann" SINCE 1-Feb-2024), so they go out as they are, with two guards: they may not
// leave their command (no CR, LF or NUL, no literal announcement, quotes and parentheses
// balanced, so SORT's list stays closed), and 8-bit text is carried the way RFC 3501 allows:
// a quoted string or atom holding 8-bit bytes becomes a literal, and the command names the
// UTF-8 charset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace imap {

struct CriteriaText {
    // Why the criteria cannot be sent ("" when they can).
    std::string problem;
    // The criteria in pieces: every piece but the last ends with a literal announcement
    // ("{n}\r\n"), and the next piece starts with the literal's bytes.
    std::vector<std::string> pieces;
    bool eightBit = false;  // a literal was made: the command must name CHARSET UTF-8
};

CriteriaText CriteriaForWire(std::string_view criteria);

}  // namespace imap
