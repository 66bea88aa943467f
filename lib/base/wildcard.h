// Wildcard matching and case-insensitive search, used by the message filters and the directory
// lister.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Whole-text match. '*' matches any run of characters; outside plain mode also '?' one character,
// '#' one digit, '@' a run of digits, '!' one letter, '$' a run of letters. A backslash makes the
// next pattern character literal. With ignoreCase both sides compare in upper case. A missing
// (null) text or pattern never matches. Returns 1 or 0.
int matchWildcard(const char* text, const char* pattern, bool ignoreCase, bool plain);

// Position of the first case-insensitive occurrence of sought in text; none for an empty text;
// the start of the text for an empty sought text.
std::optional<std::size_t> containsText(std::string_view text, std::string_view sought);
