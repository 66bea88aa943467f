/*
 * Recognises automatic mail and writes the header lines that mark the list's own mail.
 * automaticReason tries its marks in a fixed order and names the first that applies; the lines
 * from distributionHeaders and replyHeaders are ones it catches if such a message comes back. Both
 * sides reduce the list address with bare and build the identifier with listIdOf, so a change to
 * either must suit both.
 */
#include "receive/list_loop.h"

#include "base/ascii.h"
#include "base/mail_address.h"
#include "base/one_line.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && ascii::isBlankOrLineEnd(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii::isBlankOrLineEnd(text.back())) text.remove_suffix(1);
    return text;
}

// The first word of a header value ("auto-replied" of "auto-replied; owner-email=...").
std::string_view firstWord(std::string_view value) {
    value = trimmed(value);
    const std::size_t end = value.find_first_of(" \t;(");
    return value.substr(0, end);
}

// The identifier inside <...>, or the whole trimmed value.
std::string_view angleContent(std::string_view value) {
    const std::size_t open = value.find('<');
    // Without a '<' close becomes npos too, so one test covers either missing bracket.
    const std::size_t close = open == std::string_view::npos ? open : value.find('>', open + 1);
    if (close == std::string_view::npos) return trimmed(value);
    return trimmed(value.substr(open + 1, close - open - 1));
}

std::string bare(std::string_view address) { return parseMailAddress(address).address; }

}  // namespace

std::string listIdOf(std::string_view listAddress) {
    std::string address = bare(listAddress);
    // The last '@' precedes the domain, as a quoted local part may hold another.
    const std::size_t at = address.rfind('@');
    if (at != std::string::npos) address[at] = '.';
    return "<" + address + ">";
}

std::string automaticReason(const AutomaticMarks& marks, std::string_view listAddress) {
    const std::string_view submitted = firstWord(marks.autoSubmitted);
    // A missing header gives an empty word and passes, as does "no; some comment", since only the
    // first word counts.
    if (!submitted.empty() && !ascii::equalNoCase(submitted, "no")) return "Auto-Submitted";
    const std::string_view precedence = firstWord(marks.precedence);
    for (std::string_view bulk : {"bulk", "list", "junk"}) {
        if (ascii::equalNoCase(precedence, bulk)) return "Precedence";
    }
    // listIdOf puts both brackets around even an empty address, so size() - 2 cannot wrap below.
    const std::string ownId = listIdOf(listAddress);
    if (!marks.listId.empty() &&
        ascii::equalNoCase(angleContent(marks.listId), std::string_view(ownId).substr(1, ownId.size() - 2)))
        return "List-Id";
    const std::string own = bare(listAddress);
    for (const AddressEntry& entry : parseAddressList(marks.xLoop)) {
        // Without the empty test, a list address that parses to nothing would match an entry that
        // does too.
        if (!own.empty() && ascii::equalNoCase(entry.address, own)) return "X-Loop";
    }
    return "";
}

std::string distributionHeaders(std::string_view listAddress) {
    // A line break inside the address would end the header line early and start another.
    const std::string address = oneLine(bare(listAddress));
    return "X-Loop: " + address + "\r\nPrecedence: list\r\nList-Id: " + oneLine(listIdOf(listAddress)) +
           "\r\nList-Unsubscribe: <mailto:" + address + "?subject=unsubscribe>\r\n";
}

std::string replyHeaders(std::string_view listAddress, bool forwarded) {
    return std::string("Auto-Submitted: ") + (forwarded ? "auto-generated" : "auto-replied") +
           "\r\nX-Loop: " + oneLine(bare(listAddress)) + "\r\n";
}
