/*
 * Builds a command as two texts in parallel: pieces_ for the wire and echo_ for display. Arguments
 * go onto the last piece, and a literal opens a new one, so the calls must come in argument order
 * with End last.
 */
#include "imap/imap_string.h"

namespace imap {

StringForm FormOf(std::string_view value) noexcept {
    StringForm form = StringForm::Quoted;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n' || byte == 0) return StringForm::Refused;
        // The loop goes on after an 8-bit byte, because a later CR, LF or NUL must still refuse
        // the value. An empty value stays Quoted and goes out as "".
        if (byte > 0x7f) form = StringForm::Literal;  // quoted strings are 7-bit only
    }
    return form;
}

std::string Quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool HoldsLineBreak(std::string_view value) noexcept {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

std::string_view WithoutSurroundingQuotes(std::string_view value) noexcept {
    // The size test keeps a lone '"' from counting as both ends, which would make size() - 2 wrap
    // around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

ImapCommand::ImapCommand(unsigned long tag, std::string_view name) {
    pieces_.emplace_back(std::to_string(tag));
    pieces_.back() += ' ';
    pieces_.back() += name;
    echo_ = pieces_.back();
}

ImapCommand& ImapCommand::Atom(std::string_view text) {
    pieces_.back() += ' ';
    pieces_.back() += text;
    echo_ += ' ';
    echo_ += text;
    return *this;
}

bool ImapCommand::String(std::string_view value, bool secret) {
    const StringForm form = FormOf(value);
    // Decided before anything is appended, so a refusal leaves both texts unchanged.
    if (form == StringForm::Refused) return false;
    echo_ += ' ';
    if (form == StringForm::Quoted) {
        const std::string quoted = Quoted(value);
        pieces_.back() += ' ';
        pieces_.back() += quoted;
        echo_ += secret ? std::string(kMask) : quoted;
        return true;
    }
    const std::string size = "{" + std::to_string(value.size()) + "}";
    pieces_.back() += ' ';
    pieces_.back() += size;
    pieces_.back() += "\r\n";
    // The literal's bytes start a new piece unescaped, and later arguments or End continue that
    // same piece.
    pieces_.emplace_back(value);
    echo_ += secret ? std::string(kMask) : size + " " + std::string(value);
    return true;
}

ImapCommand& ImapCommand::End() {
    pieces_.back() += "\r\n";
    echo_ += "\r\n";
    return *this;
}

}  // namespace imap
