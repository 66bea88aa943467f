#include "run_settings.h"

#include <climits>
#include <string>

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
        if (c == quote && ((i == 0 && t[n - 1] == quote) || (i == n - 1 && t[0] == quote))) {
            dropped = true;
            continue;
        }
        result.push_back(c);
    }
    return Str(dropped ? trimBlanks(result) : std::string_view(result));
}

std::int32_t atoiValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<std::int32_t>(value);
}
