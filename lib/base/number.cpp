/*
 * Reads a signed 64-bit number from the head of a text, clamping what doesn't fit; leadingNumber
 * works on its own copy of the view, so its caller's text never moves.
 */
#include "base/number.h"

#include <charconv>
#include <limits>

#include "base/ascii.h"

std::optional<std::int64_t> takeLeadingNumber(std::string_view& text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && ascii::isSpace(text[at])) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // The magnitude is read unsigned, so that the most negative value fits before its sign.
    std::uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + at, end, magnitude);
    if (next == text.data() + at) return std::nullopt;  // no digit (from_chars takes no sign)
    // On overflow from_chars still stops behind the whole run of digits, so an oversized number is
    // consumed too.
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int64_t>::max();
    // An overflow leaves magnitude at 0, so the error is tested as well. The negative side allows
    // one more, 2^63, which the last return handles without negating it.
    const bool tooLarge = error == std::errc::result_out_of_range || magnitude > kMaxMagnitude + (negative ? 1 : 0);
    if (tooLarge) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == kMaxMagnitude + 1 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
}

std::int64_t leadingNumber(std::string_view text) noexcept { return takeLeadingNumber(text).value_or(0); }
