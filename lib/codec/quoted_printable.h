// Quoted-printable encoding for message bodies and, in header mode, for the text of
// encoded words.
#pragma once

#include <cstddef>

#include "base/str.h"

// Longest run of literal characters on a body line before a soft line break: a literal is written
// while the column (1-based position of the next character) is at most 72 ...
inline constexpr int kQpLiteralColumnLimit = 72;
// ... and an "=XX" triplet while it is at most 73, so a line holds at most 75 characters plus the
// '=' of the soft break: 76, the limit of RFC 2045.
inline constexpr int kQpEncodedColumnLimit = 73;

// Encodes length bytes of input. column is the caller's 1-based column counter: start it at 1 and
// carry it across calls for one body. Body mode (headerMode false) inserts soft line breaks
// ("=\r\n") and never lets a line start with '.'; header mode encodes blanks, tabs, '?' and '_'
// too and never breaks lines. Bytes above 126, control characters other than CR, LF and tab, '='
// and a blank or tab in front of CR or LF are written as "=XX" (upper-case hex).
Str QuotedPrintable(const char* input, std::size_t length, int& column, bool headerMode);
