// Leading decimal numbers as the C library's atoi and strtoll read them, with a bound instead of
// their overflow: option values, header fields and reply words hold numbers of any length, and a
// number too large for 64 bits must give a limit, never undefined behaviour or a wrapped value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The number at the start of text: white space (ascii::isSpace), an optional '+' or '-', then
// the digits up to the first other character. A value beyond 64 bits saturates at the nearest
// limit. Text is left behind the last digit; when no digit follows the white space and the sign,
// the result is nothing and text stays as it was.
std::optional<std::int64_t> takeLeadingNumber(std::string_view& text) noexcept;

// The same number as a value, 0 when there is none: what atoi gives, without its overflow.
std::int64_t leadingNumber(std::string_view text) noexcept;
