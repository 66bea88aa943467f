#include "receive/mime_text.h"

#include <climits>
#include <string>

namespace mime {
namespace {

inline char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

std::optional<std::size_t> findNoCase(std::string_view text, std::string_view pattern) noexcept {
    if (pattern.empty()) return 0;
    if (text.size() < pattern.size()) return std::nullopt;
    const char first = lower(pattern[0]);
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (lower(text[i]) == first && startsWithNoCase(text.substr(i), pattern)) return i;
    }
    return std::nullopt;
}

std::string_view untilLineEnd(std::string_view text, std::size_t limit) noexcept {
    return untilAny(text, "\r\n", limit);
}

std::string_view untilAny(std::string_view text, std::string_view stops, std::size_t limit) noexcept {
    std::size_t end = text.find_first_of(stops);
    if (end == std::string_view::npos) end = text.size();
    if (end > limit) end = limit;
    return text.substr(0, end);
}

std::string_view parameterValue(std::string_view afterEquals, std::size_t limit) noexcept {
    if (!afterEquals.empty() && afterEquals[0] == '"') {
        return untilAny(afterEquals.substr(1), "\"\r\n", limit);
    }
    std::string_view value = untilAny(afterEquals, ";\"\r\n", limit);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

Str cleanFileName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || c == ':' || u < 32 || u == 127) c = '_';
    }
    if (!clean.empty() && clean.find_first_not_of('.') == std::string::npos) clean.assign(clean.size(), '_');
    return Str(clean);
}

long leadingNumber(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (LONG_MAX - 9) / 10) {
            value = LONG_MAX;
            break;
        }
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool isLineEndOnly(std::string_view line) noexcept { return line == "\n" || line == "\r\n"; }

std::size_t decodeQuotedPrintableLine(char* line, std::size_t length) noexcept {
    std::size_t in = 0, out = 0;
    while (in < length) {
        const char c = line[in];
        if (c != '=') {
            line[out++] = c;
            ++in;
            continue;
        }
        const char first = in + 1 < length ? line[in + 1] : '\0';
        const char second = in + 2 < length ? line[in + 2] : '\0';
        int byte;
        if (second == '=') {
            byte = hexValue(first);
            in += 2;
        } else {
            byte = hexValue(first) * 16 + hexValue(second);
            in += 3;
        }
        if (byte != 0) line[out++] = static_cast<char>(byte);
    }
    return out;
}

}  // namespace mime
