/*
 * Sets the run settings back to their defaults and turns option text into values, either unquoted
 * text or a number within 32 bits.
 */
#include "run_settings.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/number.h"

void resetSettings(RunSettings& s) {
    SenderKind sender = s.sender;
    MailboxKind mailbox = s.mailbox;
    s = RunSettings{};
    s.sender = sender;
    s.mailbox = mailbox;
}

namespace {
std::string_view trimBlanks(std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}
}  // namespace

Str unquote(const Str& text, char quote, bool escapes) {
    std::string_view t = trimBlanks(text.view());
    const std::size_t n = t.size();
    std::string result;
    result.reserve(n);
    bool dropped = false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = t[i];
        if (escapes && c == '\\') {
            if (i + 1 == n) break;  // a lone trailing backslash contributes nothing
            char e = t[++i];
            result.push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e);
            continue;
        }
        // A quote is dropped only at an end whose opposite end is a quote too, so "a"b" gives a"b.
        // A quote standing alone counts as both ends and is dropped.
        if (c == quote && ((i == 0 && t[n - 1] == quote) || (i == n - 1 && t[0] == quote))) {
            dropped = true;
            continue;
        }
        result.push_back(c);
    }
    return Str(dropped ? trimBlanks(result) : std::string_view(result));
}

// Clamps in 64 bits before narrowing, so 3000000000 gives 2147483647 and does not wrap to a
// negative number.
std::int32_t atoiValue(std::string_view text) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(leadingNumber(text), INT32_MIN, INT32_MAX));
}
