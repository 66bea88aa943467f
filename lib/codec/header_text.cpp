#include "codec/header_text.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "base/mail_address.h"
#include "codec/quoted_printable.h"

namespace {

bool hasEightBit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 126; });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii::isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// How a text in the charset may be cut between words.
enum class Cut { AnyByte, Utf8, Nowhere };

Cut cutRule(std::string_view charset) {
    if (ascii::equalNoCase(charset, "utf-8") || ascii::equalNoCase(charset, "utf8")) return Cut::Utf8;
    // Charsets of several bytes per character (or with shift states) whose characters this writer
    // can't find: cutting them could split one.
    for (std::string_view prefix : {"iso-2022", "shift_jis", "shift-jis", "sjis", "euc-", "gb", "big5", "ks_c", "cp9",
                                    "windows-9", "hz-", "utf-16", "utf-32", "ucs"}) {
        if (ascii::startsWithNoCase(charset, prefix)) return Cut::Nowhere;
    }
    return Cut::AnyByte;
}

// The characters of the text as the charset's cut rule sees them: single bytes, whole UTF-8
// sequences (a stray continuation byte is a character of its own), or the whole text.
std::vector<std::string_view> characters(std::string_view text, Cut cut) {
    std::vector<std::string_view> out;
    if (cut == Cut::Nowhere) {
        if (!text.empty()) out.push_back(text);
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (cut == Cut::Utf8 && lead >= 0xC0) {
            const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            while (length < wanted && i + length < text.size() &&
                   (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
        }
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// The Q form of one character. Text words take the header mode of the quoted-printable encoder
// (as single encoded words always did); words in a display name or comment may hold only letters,
// digits and "!*+-/" as they are (RFC 2047 section 5), a blank as '_'.
std::string qCharacter(std::string_view character, bool phrase, int& column) {
    if (!phrase) return QuotedPrintable(character.data(), character.size(), column, true).str();
    std::string out;
    for (char c : character) {
        if (ascii::isLetter(c) || ascii::isDigit(c) || std::string_view("!*+-/").find(c) != std::string_view::npos) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '=';
            ascii::appendHexByte(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// The text as encoded words: the first at most firstRoom characters long, every word at most
// wordMax (never below one character a word).
std::vector<std::string> encodedWords(std::string_view text, std::string_view charset, bool phrase,
                                      std::size_t firstRoom, std::size_t wordMax = kEncodedWordMax) {
    const std::string head = "=?" + std::string(charset) + "?q?";
    constexpr std::string_view kTail = "?=";
    std::vector<std::string> words;
    std::string word;
    int column = 1;
    std::size_t room = std::min(firstRoom, wordMax);
    for (std::string_view character : characters(text, cutRule(charset))) {
        int next = column;
        std::string encoded = qCharacter(character, phrase, next);
        if (!word.empty() && head.size() + word.size() + encoded.size() + kTail.size() > room) {
            words.push_back(head + word + std::string(kTail));
            word.clear();
            room = wordMax;
            next = column = 1;
            encoded = qCharacter(character, phrase, next);  // a '.' that now starts a word is encoded
        }
        word += encoded;
        column = next;
    }
    if (!word.empty() || words.empty()) words.push_back(head + word + std::string(kTail));
    return words;
}

// Lays tokens on lines of at most kHeaderLineMax characters: each goes behind a blank on the
// current line, or on a new line ("\r\n ") when it would not fit there.
class Folder {
public:
    explicit Folder(std::size_t column) : column_(column), start_(column) {}
    std::size_t Column() const { return column_; }
    void Place(std::string_view token, bool blankBefore) {
        const std::size_t needed = (blankBefore ? 1 : 0) + token.size();
        if (column_ + needed > kHeaderLineMax && column_ > start_) {
            out_ += "\r\n ";
            column_ = 1;
        } else if (blankBefore) {
            out_ += ' ';
            ++column_;
        }
        out_ += token;
        column_ += token.size();
        start_ = 1;  // after the first token a fold is always possible
    }
    void PlaceWords(const std::vector<std::string>& words, bool blankBefore) {
        for (const std::string& word : words) {
            Place(word, blankBefore);
            blankBefore = true;  // adjacent encoded words need white space between them
        }
    }
    std::string Take() { return std::move(out_); }

private:
    std::size_t column_;
    std::size_t start_;
    std::string out_;
};

// The room the next token has on the current line, behind a blank when there is one.
std::size_t roomAfter(const Folder& folder, bool blankBefore) {
    const std::size_t used = folder.Column() + (blankBefore ? 1 : 0);
    return used < kHeaderLineMax ? kHeaderLineMax - used : 0;
}

// Room so small that no word would fit: the word starts a new line instead.
std::size_t firstWordRoom(const Folder& folder, bool blankBefore, std::string_view charset) {
    const std::size_t room = roomAfter(folder, blankBefore);
    return room >= charset.size() + 7 + 3 ? room : kEncodedWordMax;
}

std::string unquoted(std::string_view phrase) {
    if (phrase.size() < 2 || phrase.front() != '"' || phrase.back() != '"') return std::string(phrase);
    std::string out;
    for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
        if (phrase[i] == '\\' && i + 2 < phrase.size()) ++i;
        out += phrase[i];
    }
    return out;
}

// One address of a list: a display name before <...> becomes encoded words, and so does the
// text of a comment; the address itself (UTF-8 under SMTPUTF8) stays as written.
void placeAddress(Folder& folder, std::string_view entry, std::string_view charset, bool blankBefore) {
    entry = trim(entry);
    if (!hasEightBit(entry)) {
        folder.Place(entry, blankBefore);
        return;
    }
    const AddressLayout layout = addressLayout(entry);
    if (layout.angle != std::string_view::npos) {
        const std::string_view phrase = trim(entry.substr(0, layout.angle));
        const std::string_view rest = entry.substr(layout.angle);
        if (!hasEightBit(phrase)) {
            folder.Place(entry, blankBefore);
            return;
        }
        folder.PlaceWords(encodedWords(unquoted(phrase), charset, true, firstWordRoom(folder, blankBefore, charset)),
                          blankBefore);
        folder.Place(rest, true);
        return;
    }
    if (layout.commentOpen != std::string_view::npos) {
        const std::size_t close = std::min(layout.commentClose, entry.size());
        const std::string_view before = trim(entry.substr(0, layout.commentOpen));
        const std::string_view comment = entry.substr(layout.commentOpen + 1, close - layout.commentOpen - 1);
        const std::string_view after = close < entry.size() ? trim(entry.substr(close + 1)) : std::string_view();
        if (hasEightBit(comment)) {
            if (!before.empty()) {
                folder.Place(before, blankBefore);
                blankBefore = true;
            }
            // The '(' and ')' stick to the first and last word, which leave room for them.
            std::vector<std::string> words = encodedWords(comment, charset, true,
                                                          firstWordRoom(folder, blankBefore, charset) - 1,
                                                          kEncodedWordMax - 1);
            words.front().insert(0, "(");
            words.back() += ')';
            folder.PlaceWords(words, blankBefore);
            if (!after.empty()) folder.Place(after, true);
            return;
        }
    }
    folder.Place(entry, blankBefore);  // a bare address in UTF-8: as it stands
}

}  // namespace

std::string EncodeHeaderText(std::string_view value, std::string_view charset, int enabled, HeaderKind kind,
                             std::size_t nameColumns) {
    if (enabled == 0 || !hasEightBit(value)) return std::string(value);
    Folder folder(nameColumns);
    if (kind == HeaderKind::Text) {
        folder.PlaceWords(encodedWords(value, charset, false, firstWordRoom(folder, false, charset)), false);
        return folder.Take();
    }
    const std::vector<AddressEntry> entries = parseAddressList(value);
    bool blankBefore = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::string entry(entries[k].text);
        if (k + 1 < entries.size() && entries[k].endsAtComma) entry += ',';
        placeAddress(folder, entry, charset, blankBefore);
        blankBefore = true;
    }
    return folder.Take();
}

std::string EncodeQuotedParameterWords(std::string_view value, std::string_view charset, std::size_t column) {
    Folder folder(column);
    // One place is kept for the closing quote.
    folder.PlaceWords(encodedWords(value, charset, true, firstWordRoom(folder, false, charset) - 1, kEncodedWordMax), false);
    return folder.Take();
}

namespace {

// RFC 2231 attribute-char: what an extended value may hold as it is.
bool isAttributeCharacter(char c) {
    return ascii::isLetter(c) || ascii::isDigit(c) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

std::string percentEncoded(std::string_view character) {
    std::string out;
    for (char c : character) {
        if (isAttributeCharacter(c)) {
            out += c;
        } else {
            out += '%';
            ascii::appendHexByte(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

}  // namespace

std::string EncodeExtendedParameter(std::string_view name, std::string_view value, std::string_view charset,
                                    std::size_t column) {
    const std::string prefix = std::string(charset) + "''";
    const std::vector<std::string_view> all = characters(value, cutRule(charset));
    std::string whole;
    for (std::string_view character : all) whole += percentEncoded(character);
    const std::string single = "; " + std::string(name) + "*=" + prefix + whole;
    if (column + single.size() <= kHeaderLineMax) return single;

    // Each piece on a line of its own: " name*N*=" (the first with the charset), its text, ';'.
    std::string out;
    std::string piece;
    int number = 0;
    auto head = [&] { return " " + std::string(name) + "*" + std::to_string(number) + "*=" + (number == 0 ? prefix : ""); };
    auto flush = [&] {
        out += ";\r\n" + head() + piece;
        piece.clear();
        ++number;
    };
    for (std::string_view character : all) {
        const std::string encoded = percentEncoded(character);
        if (!piece.empty() && head().size() + piece.size() + encoded.size() + 1 > kHeaderLineMax) flush();
        piece += encoded;
    }
    if (!piece.empty() || number == 0) flush();
    return out;
}

bool isUtf8Text(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || lead == 0xC0 || lead == 0xC1 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}
