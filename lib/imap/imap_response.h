// The pieces of IMAP server responses (RFC 3501), read from one response's text: tagged
// completions, untagged data, response codes, FETCH attributes, LIST entries, SEARCH and SORT
// numbers, literal announcements and referral URLs. Pure functions over string views: no
// input, no state, so every rule can be tested on its own.
//
// A response whose literals were already read is handed over with each literal turned into a
// quoted string (LiteralAsQuoted), so that these readers only ever meet atoms, quoted strings,
// NIL and parenthesized lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imap {

// The size of the literal that a line announces at its end ("... {123}\r\n"); nothing when the
// line does not end in a literal announcement.
std::optional<std::int64_t> LiteralAtEnd(std::string_view line) noexcept;

// The line without its literal announcement and line end ("... {123}\r\n" gives "... ").
std::string_view BeforeLiteral(std::string_view line) noexcept;

// A literal's bytes as the quoted string that takes its place in the response text.
std::string LiteralAsQuoted(std::string_view bytes);

// The line without its CR LF (or LF).
std::string_view WithoutLineEnd(std::string_view line) noexcept;

// A tagged completion: "<tag> <status> <text>".
struct Completion {
    bool tagged = false;   // the line starts with a number and a blank
    std::uint32_t tag = 0;
    std::string_view tagText;  // the first word as it came (for the sequence error)
    std::string_view status;   // "OK", "NO", "BAD", ...
    std::string_view text;     // the rest, without the line end
};
Completion ParseCompletion(std::string_view line) noexcept;
bool IsOk(std::string_view status) noexcept;

// Untagged data: "* <number> <word> <rest>" or "* <word> <rest>".
struct Untagged {
    std::optional<std::uint32_t> number;
    std::string_view word;  // "EXISTS", "FETCH", "LIST", "OK", "CAPABILITY", ...
    std::string_view rest;  // after the word and its blank, without the line end
};
std::optional<Untagged> ParseUntagged(std::string_view line) noexcept;

// The text of a response code "[NAME text]" anywhere in the line, without regard to case;
// nothing when the line carries no such code. A code without text gives "".
std::optional<std::string_view> ResponseCode(std::string_view line, std::string_view name) noexcept;

// The number of a response code such as "[UIDVALIDITY 3857529045]".
std::optional<std::uint32_t> ResponseCodeNumber(std::string_view line, std::string_view name) noexcept;

// Whether a blank-separated capability list names the capability (without regard to case).
bool HasCapability(std::string_view list, std::string_view capability) noexcept;

// The attributes of a FETCH answer that the client uses; the text is what follows "FETCH ".
struct FetchAttributes {
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> size;         // RFC822.SIZE
    std::optional<std::string> flags;          // the FLAGS list without its parentheses
    std::optional<std::string_view> structure; // the BODYSTRUCTURE value, parentheses included
};
FetchAttributes ParseFetchAttributes(std::string_view text);

// One LIST (or LSUB) answer: the text after "LIST ".
struct ListEntry {
    std::vector<std::string> attributes;  // "\HasNoChildren", "\Noselect", ...
    std::string delimiter;                // "" for NIL
    std::string name;                     // as on the wire (modified UTF-7)
    // \Noselect or \NonExistent: the name cannot be selected.
    bool selectable() const noexcept;
};
std::optional<ListEntry> ParseListEntry(std::string_view text);

// The numbers of a SEARCH or SORT answer (the text after the word), at most limit of them.
std::vector<std::uint32_t> ParseNumbers(std::string_view text, std::size_t limit);

// An IMAP URL of a referral (RFC 2192/2221): "imap://user;AUTH=*@host:port/...".
struct Referral {
    std::string user;  // "" when the URL names none
    std::string host;
    std::string port;  // "" when the URL names none
};
// Host and user are cut to limit characters; nothing when no host can be found.
std::optional<Referral> ParseReferral(std::string_view url, std::size_t limit);

// Reads one IMAP value (atom, quoted string, NIL or a parenthesized list) from the front of
// text and returns it as it stands; advances past it. Blanks before it are skipped.
std::string_view TakeValue(std::string_view& text) noexcept;

// A quoted string's content (escapes removed), an atom as it is; nothing for NIL and lists.
std::optional<std::string> StringValue(std::string_view value);

}  // namespace imap
