/*
 * Takes address texts apart, checks the form of a sender address and escapes query text. The first
 * four functions leave the syntax to the mail address parser and pick from its result, while
 * isValidAddress and urlEncode scan the characters themselves. No state is kept between calls.
 */
#include "address_text.h"

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/mail_address.h"
#include "run_settings.h"

namespace {
// Longest address piece any of these routines hands out.
constexpr std::size_t kPieceMax = 1023;

}  // namespace

Str bareAddress(const Str& text) { return Str(parseMailAddress(text.view()).address); }

// The address is isolated first, so an '@' in a display name doesn't count.
Str domainPart(const Str& text) { return Str(addressDomain(bareAddress(text).view())); }

Str displayName(const Str& text) {
    return unquote(unquote(Str(parseMailAddress(text.view()).displayName), '"'), '\'');
}

Str recipientDomain(const Str& recipients) {
    for (const AddressEntry& entry : parseAddressList(recipients.view())) {
        // The first deliverable entry decides even when its domain is empty; later ones aren't
        // tried.
        if (entry.deliverable) return Str(addressDomain(entry.address));
    }
    return Str("");
}

int isValidAddress(const Str& text) {
    std::string_view t = text.view();
    auto at = t.find('@');
    if (t.empty() || at == std::string_view::npos || at == 0 || at > kPieceMax) return 0;
    std::string_view local = t.substr(0, at);
    // The domain is read up to white space, as far as 1,023 characters.
    std::string_view rest = t.substr(at + 1);
    std::size_t end = 0;
    while (end < rest.size() && !ascii::isSpace(rest[end])) ++end;
    std::string_view domain = rest.substr(0, std::min(end, kPieceMax));
    if (domain.empty()) return 0;
    if (local.find_first_of(" ,") != std::string_view::npos) return 0;
    if (domain.find('.') == std::string_view::npos || domain.find(',') != std::string_view::npos) return 0;
    return 1;
}

Str urlEncode(const Str& text, bool encodeAll) {
    std::string out;
    out.reserve(text.length() * 3);
    for (char c : text.view()) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') {
            out.push_back('+');
        } else if (encodeAll || std::string_view("\"%&'+<>").find(c) != std::string_view::npos) {
            // '&' becomes %26; under encodeAll 'A' becomes %41.
            out.push_back('%');
            ascii::appendHexByte(out, u);
        } else {
            out.push_back(c);
        }
    }
    return Str(out);
}

