// Address texts as users and headers write them: one address ("Name <a@b>", "a@b (Name)") or a
// list of them (To, Cc, Bcc). The one reading that the recipient headers, the SMTP envelope and
// the exchanger look-up all share, so that a text is never cut one way for the header and another
// way for the RCPT commands or the domain.
//
// The reading follows RFC 5322 leniently. Quoted strings ("..."), comments ((...), nested) and
// angle brackets (<...>) are taken whole wherever they stand: a ',' inside any of them does not
// split the list, and a '<' inside a quoted name or a comment does not start the address. A group
// ("Team: a@b, c@d;") lists its members as entries of their own. What never closes (a quote, a
// comment, a '<') runs to the end of the text. No input is refused: malformed text still gives
// entries, and a server decides about the addresses it is sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Longest address taken from a text (the 1,024-byte address buffer of the envelope commands).
inline constexpr std::size_t kAddressMax = 1023;
// Longest display name taken from a text.
inline constexpr std::size_t kDisplayNameMax = 1023;

struct MailAddress {
    // The name as written before "<...>" (white space after it dropped, the quotes of quoted
    // strings removed), else the text of the first comment; "" when there is neither.
    std::string displayName;
    // Inside the first <...>, else the text without its comments; white space around it
    // removed, at most kAddressMax characters. A group name before ':' and a ';' that closes a
    // group are no part of it.
    std::string address;
};

// One entry of an address list.
struct AddressEntry {
    // The entry as written: white space before it skipped, the ',' that ends it left out (a ';'
    // that closes a group stays).
    std::string_view text;
    // What a recipient header lists: text without its leading '!' marks and white space; empty
    // when the entry is not listed (empty, or marked with a leading '\').
    std::string_view listedText;
    std::string displayName;  // as parseMailAddress (text) gives them
    std::string address;
    // Whether a message goes to it: it has an address and is not marked with a leading '!'
    // (listed, not delivered to) or '\' (neither).
    bool deliverable = false;
    bool endsAtComma = false;  // a ',' ended it
};

// The address and display name of one address text (a list given here is read as one address).
MailAddress parseMailAddress(std::string_view text);

// The entries of a list, in order. The list is split at each ',' outside quoted strings,
// comments and angle brackets, and after the ';' that closes a group; white space after a
// separator is skipped. An empty entry between two separators is kept; a separator at the end
// adds none.
std::vector<AddressEntry> parseAddressList(std::string_view text);

// Where the pieces of one address text stand, for writers that treat its display name or comment
// apart from its address: the first '<' and the first comment's '(' and ')' outside quoted strings
// (and, for the comment, outside <...>); npos for what the text does not hold. A comment that
// never closes ends at the end of the text.
struct AddressLayout {
    std::size_t angle = std::string_view::npos;
    std::size_t commentOpen = std::string_view::npos;
    std::size_t commentClose = std::string_view::npos;
};
AddressLayout addressLayout(std::string_view text);

// The domain of an address: after its first '@' outside quoted strings, up to white space, at
// most kAddressMax characters; "" without an '@'.
std::string_view addressDomain(std::string_view address);
