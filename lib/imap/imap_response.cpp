#include "imap/imap_response.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "imap/imap_string.h"

namespace imap {
namespace {

using ascii::equalNoCase;
using ascii::hexValue;
using ascii::isBlank;
using ascii::isDigit;

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// Digits only, the whole text, within 32 bits: "4294967295" is accepted, while "4294967296", "+5",
// "12a" and an empty text give nullopt.
std::optional<std::uint32_t> number(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The first blank-separated word of text, and text after it and its blanks.
std::string_view takeWord(std::string_view& text) {
    text = skipBlanks(text);
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]) && text[end] != '\r' && text[end] != '\n') ++end;
    // The word is empty at the end of the text and also at a CR or LF, which is never stepped
    // over, so loops that run until an empty word stop at a line end.
    std::string_view word = text.substr(0, end);
    text = skipBlanks(text.substr(end));
    return word;
}

// Index just past the quoted string that starts at text[at] (a '"').
std::size_t pastQuoted(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        // The character behind a backslash is skipped unseen, so an escaped quote does not end the
        // string.
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    // No closing quote: the string runs to the end. The size is returned rather than at, which a
    // final backslash moves one past the end.
    return text.size();
}

// Replaces each "%XX" by its byte, so "a%40b" becomes "a@b" (4 * 16 + 0 = 64). A '%' without two
// hex digits behind it stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The ':' is here for IPv6 addresses, which ParseReferral takes out of their brackets before this
// test; a host without brackets has already been cut at its first ':'.
bool isHostChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_' || c == ':';
}

}  // namespace

std::string_view WithoutLineEnd(std::string_view line) noexcept {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The byte count of a literal announced at the end of the line: "{310}" and "{310+}" both give
// 310. A '}' that closes anything but a plain count gives nullopt.
std::optional<std::int64_t> LiteralAtEnd(std::string_view line) noexcept {
    line = WithoutLineEnd(line);
    if (line.empty() || line.back() != '}') return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    // The 2 stands for both braces: in "x {310}" the size is 7 and open is 2, which leaves 3
    // digits. As the line ends in '}', open is at most size - 2 and the length can't wrap below
    // zero.
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);  // a non-synchronizing literal
    // 18 digits stay below the 64-bit limit; no literal is near that size.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Cuts at the last '{' without looking at what follows it, so the result only makes sense for a
// line in which LiteralAtEnd found a count.
std::string_view BeforeLiteral(std::string_view line) noexcept {
    line = WithoutLineEnd(line);
    const std::size_t open = line.rfind('{');
    return open == std::string_view::npos ? line : line.substr(0, open);
}

std::string LiteralAsQuoted(std::string_view bytes) { return Quoted(bytes); }

// "12 OK done" gives tag 12, status "OK" and text "done". A first word that is not a 32-bit
// number, such as "*", "+" or "A12", is kept in tagText but does not mark the line as tagged.
Completion ParseCompletion(std::string_view line) noexcept {
    Completion out;
    std::string_view rest = WithoutLineEnd(line);
    out.tagText = takeWord(rest);
    if (std::optional<std::uint32_t> tag = number(out.tagText)) {
        out.tagged = true;
        out.tag = *tag;
    }
    out.status = takeWord(rest);
    out.text = rest;
    return out;
}

bool IsOk(std::string_view status) noexcept { return equalNoCase(status, "OK"); }

// Handles both orders: "* 23 EXISTS" gives number 23 and word "EXISTS", "* OK ready" gives no
// number and word "OK". A star and blank with nothing behind them still give a result, with an
// empty word.
std::optional<Untagged> ParseUntagged(std::string_view line) noexcept {
    line = WithoutLineEnd(line);
    if (line.size() < 2 || line[0] != '*' || line[1] != ' ') return std::nullopt;
    std::string_view rest = line.substr(2);
    Untagged out;
    std::string_view first = takeWord(rest);
    if (std::optional<std::uint32_t> n = number(first)) {
        out.number = n;
        out.word = takeWord(rest);
    } else {
        out.word = first;
    }
    out.rest = rest;
    return out;
}

// The text of the code "[name text]", wherever it stands in the line. An empty view means the code
// is there without text, nullopt that it is absent, so callers must tell the two apart.
std::optional<std::string_view> ResponseCode(std::string_view line, std::string_view name) noexcept {
    line = WithoutLineEnd(line);
    for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
        const std::size_t after = at + 1 + name.size();
        if (after > line.size() || !equalNoCase(line.substr(at + 1, name.size()), name)) continue;
        if (after == line.size()) return line.substr(after);
        if (line[after] == ']') return line.substr(after, 0);
        // The name is only the start of a longer one, as "UID" is in "[UIDNEXT 5]", so the search
        // goes on at the next '['.
        if (line[after] != ' ') continue;
        std::string_view text = line.substr(after + 1);
        // The text ends at the first ']', even one inside quotes; without any, it takes the rest
        // of the line.
        const std::size_t close = text.find(']');
        return close == std::string_view::npos ? text : text.substr(0, close);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ResponseCodeNumber(std::string_view line, std::string_view name) noexcept {
    std::optional<std::string_view> text = ResponseCode(line, name);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    // Only the first word counts. nullopt covers a missing code as well as one whose first word is
    // no 32-bit number.
    return number(takeWord(rest));
}

bool HasCapability(std::string_view list, std::string_view capability) noexcept {
    while (true) {
        std::string_view word = takeWord(list);
        if (word.empty()) return false;
        // The list may come from a response code with its bracket still on, as in "IMAP4rev1
        // IDLE]"; without this the last capability would not match. Words are compared whole, so
        // "AUTH" does not match "AUTH=PLAIN".
        if (!word.empty() && word.back() == ']') word.remove_suffix(1);
        if (equalNoCase(word, capability)) return true;
    }
}

// Cuts the next value off text and returns it with its quotes or parentheses, which StringValue
// and the list parsers expect. The result is empty only when nothing but blanks was left;
// otherwise at least one character is taken, so loops over it end.
std::string_view TakeValue(std::string_view& text) noexcept {
    text = skipBlanks(text);
    if (text.empty()) return text;
    std::size_t end = 0;
    if (text[0] == '"') {
        end = pastQuoted(text, 0);
    } else if (text[0] == '(') {
        int depth = 0;
        for (; end < text.size(); ++end) {
            if (text[end] == '"') {
                // Parentheses inside quotes must not change the depth: in ("a)" b) the first ')'
                // is text. The 1 is taken off because the loop's ++end then lands just past the
                // closing quote.
                end = pastQuoted(text, end) - 1;
            } else if (text[end] == '(') {
                // The value ends where the depth returns to 0, so nested lists stay whole; a list
                // that is never closed runs to the end of the text.
                ++depth;
            } else if (text[end] == ')' && --depth == 0) {
                ++end;
                break;
            }
        }
    } else {
        // An atom; a section such as BODY[HEADER.FIELDS (FROM TO)] keeps its blanks.
        int brackets = 0;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (c == '[') ++brackets;
            // A ']' without a '[' is an ordinary character. Letting the count go below 0 would
            // keep the test for 0 below from holding, and the atom would run on over blanks.
            if (c == ']' && brackets > 0) --brackets;
            if (brackets == 0 && (isBlank(c) || c == ')' || c == '(' || c == '\r' || c == '\n')) break;
        }
        if (end == 0) end = 1;  // a stray ')' is taken alone, so callers always advance
    }
    end = std::min(end, text.size());
    std::string_view value = text.substr(0, end);
    text.remove_prefix(end);
    return value;
}

std::optional<std::string> StringValue(std::string_view value) {
    if (value.empty() || value[0] == '(' || value[0] == ')') return std::nullopt;
    if (value[0] != '"') {
        // Only the bare word NIL means no value; the quoted string "NIL" is text, and an empty
        // quoted string gives an empty string rather than nullopt.
        if (equalNoCase(value, "NIL")) return std::nullopt;
        return std::string(value);
    }
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        // A backslash gives way to the character behind it; as the very last character it is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else if (value[i] == '"') {
            break;
        } else {
            out += value[i];
        }
    }
    return out;
}

FetchAttributes ParseFetchAttributes(std::string_view text) {
    FetchAttributes out;
    text = skipBlanks(WithoutLineEnd(text));
    if (text.empty() || text[0] != '(') return out;
    text.remove_prefix(1);
    while (true) {
        text = skipBlanks(text);
        if (text.empty() || text[0] == ')') break;
        // Name and value are taken in pairs, whatever the name, so an unknown attribute is skipped
        // with its whole value, nested lists included. In "(UID)" the ')' is taken as the value,
        // which number refuses, so uid stays unset.
        const std::string_view name = TakeValue(text);
        const std::string_view value = TakeValue(text);
        if (equalNoCase(name, "UID")) {
            out.uid = number(value);
        } else if (equalNoCase(name, "RFC822.SIZE")) {
            out.size = number(value);
        } else if (equalNoCase(name, "FLAGS")) {
            std::string_view inner = value;
            if (!inner.empty() && inner.front() == '(') inner.remove_prefix(1);
            if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
            out.flags = std::string(inner);
        } else if (equalNoCase(name, "BODYSTRUCTURE")) {
            // Kept in its raw form with the outer parentheses, unlike the flags, which lose
            // theirs.
            out.structure = value;
        }
        if (value.empty()) break;
    }
    return out;
}

bool ListEntry::selectable() const noexcept {
    // Without attributes a mailbox counts as selectable.
    return std::none_of(attributes.begin(), attributes.end(), [](const std::string& a) {
        return equalNoCase(a, "\\Noselect") || equalNoCase(a, "\\NonExistent");
    });
}

// Expects the text from the attribute list on, such as (\HasNoChildren) "/" "Sent". An empty list
// "()" is accepted, a missing one is not. The name is only unquoted, not converted from any
// mailbox encoding.
std::optional<ListEntry> ParseListEntry(std::string_view text) {
    ListEntry out;
    text = WithoutLineEnd(text);
    std::string_view attributes = TakeValue(text);
    if (attributes.empty() || attributes.front() != '(') return std::nullopt;
    attributes.remove_prefix(1);
    if (!attributes.empty() && attributes.back() == ')') attributes.remove_suffix(1);
    for (std::string_view word = takeWord(attributes); !word.empty(); word = takeWord(attributes)) {
        out.attributes.emplace_back(word);
    }
    // A NIL delimiter, meaning a mailbox without hierarchy, becomes an empty string, whereas a NIL
    // or missing name fails the whole entry.
    out.delimiter = StringValue(TakeValue(text)).value_or("");
    std::optional<std::string> name = StringValue(TakeValue(text));
    if (!name) return std::nullopt;
    out.name = std::move(*name);
    return out;
}

std::vector<std::uint32_t> ParseNumbers(std::string_view text, std::size_t limit) {
    std::vector<std::uint32_t> out;
    // The limit counts numbers kept, not words read: words that are no 32-bit number are passed
    // over.
    for (std::string_view word = takeWord(text); !word.empty() && out.size() < limit; word = takeWord(text)) {
        if (std::optional<std::uint32_t> n = number(word)) out.push_back(*n);
    }
    return out;
}

std::optional<Referral> ParseReferral(std::string_view url, std::size_t limit) {
    url = WithoutLineEnd(url);
    constexpr std::string_view kScheme = "imap://";
    if (url.size() < kScheme.size() || !equalNoCase(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
    url.remove_prefix(kScheme.size());
    std::string_view authority = url.substr(0, std::min(url.find_first_of("/ "), url.size()));
    Referral out;
    // The last '@' is the separator, so one written unencoded in the user name stays part of it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        // Cut at ';' before decoding, so that an encoded "%3B" remains in the name instead of
        // ending it. The limit then applies to decoded bytes: a longer name is shortened, while a
        // longer host is refused.
        user = user.substr(0, std::min(user.find(';'), user.size()));
        out.user = percentDecoded(user).substr(0, limit);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // An address in brackets has colons of its own, so the port is looked for only behind the ']':
    // "[::1]:143" gives host "::1" and port "143".
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(host.substr(1, close - 1));
        host.remove_prefix(close + 1);
        if (!host.empty() && host.front() == ':') out.port = std::string(host.substr(1));
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        out.host = std::string(host.substr(0, colon));
        out.port = std::string(host.substr(colon + 1));
    } else {
        out.host = std::string(host);
    }
    if (out.host.empty() || out.host.size() > limit || !std::all_of(out.host.begin(), out.host.end(), isHostChar)) return std::nullopt;
    // An empty port is valid and stays empty, whether the ':' was missing or had nothing behind
    // it.
    if (!out.port.empty() && (out.port.size() > 5 || !std::all_of(out.port.begin(), out.port.end(), isDigit))) return std::nullopt;
    return out;
}

}  // namespace imap
