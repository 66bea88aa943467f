#include "address_lists.h"

#include <string>

#include "base/ascii.h"
#include "platform/text_file.h"

namespace {
// Longest line of a list or alternative text file, and of the alias file.
constexpr std::size_t kListLineMax = 1022;
constexpr std::size_t kAliasLineMax = 254;
// Longest alias name and value.
constexpr std::size_t kAliasFieldMax = 255;

// C strings end at a NUL byte; so does a line that holds one.
std::string_view cutAtNul(std::string_view line) { return line.substr(0, line.find('\0')); }

std::string_view trimTrailing(std::string_view v, char c) {
    while (!v.empty() && v.back() == c) v.remove_suffix(1);
    return v;
}
}  // namespace

Str readListFile(const Str& fileName, bool hashLines) {
    if (fileName.empty() || !fileExists(fileName.view())) return Str("");
    TextFile file(fileName.view());
    std::string result, line;
    bool terminated = false;
    while (file.readLine(line, kListLineMax, terminated)) {
        std::string_view entry = cutAtNul(line);
        if (entry.empty() || entry[0] == '\\' || entry[0] == '\r' || (entry[0] == '#' && !hashLines))
            continue;
        entry = trimTrailing(trimTrailing(entry, '\r'), ' ');
        if (!result.empty()) result.push_back(',');
        result.append(entry);
    }
    return Str(result);
}

StrList& aliasNames() {
    static StrList names;
    return names;
}

StrList& aliasValues() {
    static StrList values;
    return values;
}

void readAliasFile(const Str& fileName) {
    if (fileName.empty() || !fileExists(fileName.view())) return;
    TextFile file(fileName.view());
    std::string line;
    bool terminated = false;
    while (file.readLine(line, kAliasLineMax, terminated)) {
        std::string_view l = cutAtNul(line);
        if (l.empty() || l[0] == '#' || l[0] == '\\') continue;
        // "name: value": a name of 1 to 255 characters before the first ':', then blanks, then a
        // value up to the first '#', tab, CR or LF (cut at 255 characters).
        std::size_t colon = l.find(':');
        if (colon == 0 || colon == std::string_view::npos || colon > kAliasFieldMax) continue;
        std::size_t v = colon + 1;
        while (v < l.size() && ascii::isSpace(l[v])) ++v;
        std::size_t end = l.find_first_of("#\t\r\n", v);
        std::string_view value = l.substr(v, (end == std::string_view::npos ? l.size() : end) - v);
        if (value.empty()) continue;
        aliasNames().Push(Str(l.substr(0, colon)));
        aliasValues().Push(Str(value.substr(0, kAliasFieldMax)));
    }
}

Str readAlternativeText(const Str& fileName) {
    TextFile file(fileName.view());
    std::string text, line;
    bool terminated = false;
    while (file.readLine(line, kListLineMax, terminated)) {
        // Pieces of an over-long line stay one line; only a real line end becomes CR LF.
        text.append(terminated ? trimTrailing(line, '\r') : std::string_view(line));
        if (terminated) text.append("\r\n");
    }
    if (!text.empty() && !terminated) text.append("\r\n");
    return Str(text);
}
