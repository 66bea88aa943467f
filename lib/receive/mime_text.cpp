/*
 * Cuts header values at stop characters, cleans file names and decodes quoted-printable lines. The
 * cutting routines share untilAny and return views into the caller's text, which must outlive
 * them. The decoder overwrites its input, so callers go on with the returned length.
 */
#include "receive/mime_text.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"

namespace mime {
namespace {

// The quoted-printable decoder reads a character that is no hexadecimal digit as 0.
int hexValueOrZero(char c) noexcept { return std::max(ascii::hexValue(c), 0); }

}  // namespace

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
    // A ';' ends only an unquoted value: "utf-8 ; x" is cut to "utf-8 ", then trimmed to "utf-8".
    std::string_view value = untilAny(afterEquals, ";\"\r\n", limit);
    while (!value.empty() && ascii::isBlank(value.back())) value.remove_suffix(1);
    return value;
}

Str cleanFileName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || c == ':' || u < 32 || u == 127) c = '_';
    }
    // ".." becomes "__", while "a.." keeps its dots.
    if (!clean.empty() && clean.find_first_not_of('.') == std::string::npos) clean.assign(clean.size(), '_');
    return Str(clean);
}

bool isLineEndOnly(std::string_view line) noexcept { return line == "\n" || line == "\r\n"; }

std::size_t decodeQuotedPrintableLine(char* line, std::size_t length) noexcept {
    // Each step reads at least one byte and writes at most one, so out never passes in and unread
    // input stays intact.
    std::size_t in = 0, out = 0;
    while (in < length) {
        const char c = line[in];
        if (c != '=') {
            line[out++] = c;
            ++in;
            continue;
        }
        // Digits past the end read as NUL and count as 0, so a final "=" writes nothing.
        const char first = in + 1 < length ? line[in + 1] : '\0';
        const char second = in + 2 < length ? line[in + 2] : '\0';
        int byte;
        // In "=A=42" the first escape gives byte 10 and "=42" is then read whole as 'B'.
        if (second == '=') {
            byte = hexValueOrZero(first);
            in += 2;
        } else {
            byte = hexValueOrZero(first) * 16 + hexValueOrZero(second);
            in += 3;
        }
        if (byte != 0) line[out++] = static_cast<char>(byte);
    }
    return out;
}

}  // namespace mime
