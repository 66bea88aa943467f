// Modified UTF-7 (RFC 3501 section 5.1.3), the form of IMAP folder names on the wire: printable
// ASCII stands for itself, "&-" for '&', and any other run of characters is "&", the UTF-16
// of the run in base64 with ',' for '/' and without padding, then "-".
//
// Names given by the user are UTF-8; a byte that does not begin a valid UTF-8 sequence is taken
// as the Latin-1 character of that value, so every name has a wire form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imap {

// The modified UTF-7 form of a UTF-8 name.
std::string EncodeModifiedUtf7(std::string_view utf8);

// The UTF-8 text of a modified UTF-7 name; nothing when the name is not well-formed (a byte
// outside printable ASCII, an unterminated or malformed shift, a lone surrogate).
std::optional<std::string> DecodeModifiedUtf7(std::string_view wire);

// The wire form of a folder name as the user gave it: a name that already is well-formed
// modified UTF-7 (ASCII only, every '&' opening a valid shift) goes as it is, so names taken
// from a LIST answer or typed in wire form keep working; any other name is encoded.
std::string FolderNameForWire(std::string_view name);

// The name a LIST answer gave, for the user: decoded when it is well-formed, else as it came.
std::string FolderNameForUser(std::string_view wire);

}  // namespace imap
