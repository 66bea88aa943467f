// Character classes, hexadecimal digits and case-blind comparison for protocol and header text.
// They look at bytes only, never at the C library's locale: a byte above 127 is no letter, digit
// or white space here, and case folding touches A-Z and a-z alone. So a header name or a reply
// keyword compares the same on every machine, and 8-bit text of any charset passes unchanged.
//
// Three kinds of white space, because protocols draw the line in three places:
//   isBlank           space and tab: the white space inside a line (RFC 5234's WSP)
//   isBlankOrLineEnd  space, tab, CR and LF: the white space of a line that may still carry its
//                     line end, or of a text that may run over several lines
//   isSpace           space, tab, LF, VT, FF and CR: the C library's white space, which atoi
//                     skips and which values of options and files are trimmed of
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ascii {

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }
constexpr bool isLineEnd(char c) noexcept { return c == '\r' || c == '\n'; }
constexpr bool isBlankOrLineEnd(char c) noexcept { return isBlank(c) || isLineEnd(c); }
constexpr bool isSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexValue(char c) noexcept {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The digits of hexadecimal output, in upper case (as quoted-printable, xtext and URLs want them).
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Appends the byte as two of those digits.
inline void appendHexByte(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

constexpr bool equalNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// The first position where pattern occurs in text, compared without regard to case; 0 for an
// empty pattern; nothing when it does not occur.
constexpr std::optional<std::size_t> findNoCase(std::string_view text, std::string_view pattern) noexcept {
    if (pattern.empty()) return 0;
    if (text.size() < pattern.size()) return std::nullopt;
    const char first = lower(pattern.front());
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (lower(text[i]) == first && startsWithNoCase(text.substr(i), pattern)) return i;
    }
    return std::nullopt;
}

}  // namespace ascii
