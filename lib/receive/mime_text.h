// Small text routines of the MIME parser: header values and parameters, file-name cleaning and
// the in-place quoted-printable line decoder. All of them work on lengths, never on NUL
// terminators, so NUL bytes in a message are plain bytes here.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/str.h"

namespace mime {

// The text up to the first CR or LF, at most limit characters.
std::string_view untilLineEnd(std::string_view text, std::size_t limit) noexcept;
// The text up to the first of the stop characters, at most limit characters.
std::string_view untilAny(std::string_view text, std::string_view stops, std::size_t limit) noexcept;

// The value of a parameter that starts right after its "name=": a quoted value runs to the
// closing quote (or the line end), an unquoted one to ';', '"' or the line end without the blanks
// before it. At most limit characters.
std::string_view parameterValue(std::string_view afterEquals, std::size_t limit) noexcept;

// A file name from a message, made safe to use inside a folder: '\', '/' and ':' become '_', and
// so do NUL and the other control characters; a name of nothing but dots ("." and "..") has
// every dot replaced too. Names therefore never reach outside the folder they are saved in. The
// one rule for part names: the parser names parts with it, and extraction writes files by it.
Str cleanFileName(std::string_view name);

// True when the line holds nothing but a line end ("\n", "\r\n").
bool isLineEndOnly(std::string_view line) noexcept;

// Decodes one quoted-printable line in place and returns its new length: "=XY" gives the byte of
// the hexadecimal pair (other characters count as 0), "=X=" gives the byte X alone and leaves the
// second '=' for the next escape, and a resulting byte 0 is not written, so a soft line break
// ("=" before the line end) takes the line end with it.
std::size_t decodeQuotedPrintableLine(char* line, std::size_t length) noexcept;

}  // namespace mime
