#include "receive/mime_parameters.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "base/number.h"
#include "receive/rfc2047_decoder.h"

namespace mime {
namespace {

// One "attribute=value" of a header value, its attribute split into name, number and star.
struct Piece {
    std::string_view name;
    int section = 0;        // 0 also for an unnumbered one
    bool numbered = false;
    bool extended = false;  // a trailing '*': the value is percent-encoded
    bool quoted = false;
    std::string value;      // without its quotes and backslash escapes
};

// Sections are read as far as this: a larger number is no continuation any reader writes.
constexpr int kSectionMax = 999;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii::isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// "name", "name*", "name*3", "name*3*"; false for anything else after the first '*'.
bool splitAttribute(std::string_view attribute, Piece& piece) {
    const std::size_t star = attribute.find('*');
    piece.name = attribute.substr(0, star);
    if (star == std::string_view::npos) return !piece.name.empty();
    std::string_view rest = attribute.substr(star + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && ascii::isDigit(rest[digits])) ++digits;
    if (digits > 0) {
        if (digits > 3) return false;
        piece.numbered = true;
        piece.section = static_cast<int>(std::min<std::int64_t>(leadingNumber(rest.substr(0, digits)), kSectionMax));
        rest.remove_prefix(digits);
        if (rest.empty()) return !piece.name.empty();
        if (rest != "*") return false;
    } else if (!rest.empty()) {
        return false;
    }
    piece.extended = true;
    return !piece.name.empty();
}

// Every parameter of the value, in the order written. The text before the first ';' (the media
// type or disposition) holds none.
std::vector<Piece> readPieces(std::string_view value) {
    std::vector<Piece> pieces;
    std::size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;  // past the ';'
        const std::size_t equals = value.find_first_of("=;", at);
        if (equals == std::string_view::npos) break;
        if (value[equals] == ';') {
            at = equals;
            continue;
        }
        Piece piece;
        const bool named = splitAttribute(trimmed(value.substr(at, equals - at)), piece);
        std::size_t i = equals + 1;
        while (i < value.size() && ascii::isBlank(value[i])) ++i;
        if (i < value.size() && value[i] == '"') {
            piece.quoted = true;
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                if (value[i] == '\r' || value[i] == '\n') break;
                piece.value += value[i];
            }
            at = value.find(';', i);
        } else {
            const std::size_t end = std::min(value.find_first_of(";\r\n", i), value.size());
            piece.value = std::string(trimmed(value.substr(i, end - i)));
            at = end < value.size() && value[end] == ';' ? end : std::string_view::npos;
        }
        if (named) pieces.push_back(std::move(piece));
    }
    return pieces;
}

// %XX escapes decoded; a '%' without two hexadecimal digits stays as it is.
void appendPercentDecoded(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && ascii::hexValue(text[i + 1]) >= 0 &&
            ascii::hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(ascii::hexValue(text[i + 1]) * 16 + ascii::hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
}

// The first piece of an extended value carries "charset'language'" in front; the charset is not
// used (the bytes are kept, as with encoded words), the language is dropped.
std::string_view withoutCharset(std::string_view value) {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return value;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return value;
    return value.substr(second + 1);
}

// Cut to at most limit bytes, backing off to the start of a UTF-8 sequence that would be split.
void cutAt(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && limit - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

bool hasExtendedParameter(std::string_view value, std::string_view name) {
    for (const Piece& piece : readPieces(value)) {
        if ((piece.extended || piece.numbered) && ascii::equalNoCase(piece.name, name)) return true;
    }
    return false;
}

std::optional<std::string> parameter(std::string_view value, std::string_view name, std::size_t limit) {
    std::vector<Piece> pieces;
    for (Piece& piece : readPieces(value)) {
        if (ascii::equalNoCase(piece.name, name)) pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) return std::nullopt;
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.section < b.section; });
    // A plain parameter written twice: the first one counts.
    if (!pieces[0].extended && pieces.size() > 1 && pieces[1].section == 0) pieces.resize(1);
    std::string out;
    int expected = 0;
    for (const Piece& piece : pieces) {
        if (piece.section != expected && !piece.extended) continue;  // a duplicate or a gap
        ++expected;
        if (!piece.extended) {
            out += piece.quoted ? decodeHeaderWords(piece.value) : piece.value;
        } else {
            appendPercentDecoded(piece.section == 0 ? withoutCharset(piece.value) : std::string_view(piece.value), out);
        }
    }
    cutAt(out, limit);
    return out;
}

}  // namespace mime
