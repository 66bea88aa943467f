#include "base/mail_address.h"

#include <algorithm>

#include "base/ascii.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

using ascii::isSpace;

std::size_t skipWhite(std::string_view text, std::size_t i) {
    while (i < text.size() && isSpace(text[i])) ++i;
    return i;
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text) { return trimRight(text.substr(skipWhite(text, 0))); }

// Where the quoted string that opens at text[i] closes (its '"'): a backslash takes the next
// character with it. text.size() when it never closes.
std::size_t closingQuote(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i;
    }
    return text.size();
}

// Where the comment that opens at text[i] closes, nested comments included.
std::size_t closingParenthesis(std::string_view text, std::size_t i) {
    std::size_t depth = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return text.size();
}

// Where the '<' at text[i] closes; a '>' inside a quoted string does not close it.
std::size_t closingAngle(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') i = closingQuote(text, i);
        else if (text[i] == '>') return i;
    }
    return text.size();
}

std::size_t after(std::string_view text, std::size_t closing) { return std::min(closing + 1, text.size()); }

// The next top-level position after i: a quoted string, a comment or <...> is stepped over whole.
std::size_t step(std::string_view text, std::size_t i) {
    switch (text[i]) {
        case '"': return after(text, closingQuote(text, i));
        case '(': return after(text, closingParenthesis(text, i));
        case '<': return after(text, closingAngle(text, i));
        default: return i + 1;
    }
}

// Where a group name ends: just past a top-level ':' that comes before any '@' or '<' (a phrase
// and a colon); 0 when the text does not open a group.
std::size_t groupNameEnd(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i = step(text, i)) {
        if (text[i] == '@' || text[i] == '<') return 0;
        if (text[i] == ':') return i + 1;
    }
    return 0;
}

// Appends text[from, to) with each backslash pair taken as the character it escapes.
void appendUnescaped(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] == '\\' && i + 1 < to) ++i;
        out.push_back(text[i]);
    }
}

// A phrase as a name: the quotes of its quoted strings removed and their escapes undone; the
// rest as written.
std::string phraseText(std::string_view phrase) {
    std::string out;
    for (std::size_t i = 0; i < phrase.size();) {
        if (phrase[i] == '"') {
            const std::size_t closing = closingQuote(phrase, i);
            appendUnescaped(out, phrase, i + 1, closing);
            i = after(phrase, closing);
        } else {
            out.push_back(phrase[i++]);
        }
    }
    return out;
}

// The text of the first top-level comment (nested comments as written); "" when there is none.
std::string firstComment(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i = step(text, i)) {
        if (text[i] != '(') continue;
        std::string out;
        appendUnescaped(out, text, i + 1, closingParenthesis(text, i));
        return out;
    }
    return "";
}

// The text with its top-level comments left out.
std::string withoutComments(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = step(text, i);
        if (text[i] != '(') out.append(text.substr(i, next - i));
        i = next;
    }
    return out;
}

std::string cut(std::string_view text, std::size_t max) { return std::string(text.substr(0, max)); }

}  // namespace

MailAddress parseMailAddress(std::string_view text) {
    std::string_view member = text;
    if (const std::size_t nameEnd = groupNameEnd(text); nameEnd != 0) member = trim(text.substr(nameEnd));

    std::size_t angle = npos;
    std::size_t last = npos;  // the last top-level character that is not white space
    for (std::size_t i = 0; i < member.size(); i = step(member, i)) {
        if (member[i] == '<' && angle == npos) angle = i;
        if (!isSpace(member[i])) last = i;
    }
    if (last != npos && member[last] == ';') member = member.substr(0, last);  // the group ends here

    MailAddress result;
    if (angle != npos) {
        const std::size_t closing = closingAngle(member, angle);
        result.address = cut(trim(member.substr(angle + 1, closing - angle - 1)), kAddressMax);
        result.displayName = cut(phraseText(trimRight(member.substr(0, angle))), kDisplayNameMax);
    } else {
        result.address = cut(trim(withoutComments(member)), kAddressMax);
        result.displayName = cut(firstComment(member), kDisplayNameMax);
    }
    return result;
}

std::vector<AddressEntry> parseAddressList(std::string_view text) {
    std::vector<AddressEntry> entries;
    bool inGroup = false;
    std::size_t pos = skipWhite(text, 0);
    while (pos < text.size()) {
        std::size_t end = text.size();
        std::size_t next = text.size();
        bool comma = false;
        bool addressSeen = false;  // an '@' or '<': a ':' after it opens no group
        for (std::size_t i = pos; i < text.size(); i = step(text, i)) {
            const char c = text[i];
            if (c == '@' || c == '<') {
                addressSeen = true;
            } else if (c == ':' && !inGroup && !addressSeen) {
                inGroup = true;
            } else if (c == ',') {
                end = i;
                next = i + 1;
                comma = true;
                break;
            } else if (c == ';' && inGroup) {
                inGroup = false;
                end = i + 1;
                next = skipWhite(text, end);
                if (next < text.size() && text[next] == ',') {
                    ++next;
                    comma = true;
                }
                break;
            }
        }

        AddressEntry entry;
        entry.text = text.substr(pos, end - pos);
        entry.endsAtComma = comma;
        MailAddress parsed = parseMailAddress(entry.text);
        entry.displayName = std::move(parsed.displayName);
        entry.address = std::move(parsed.address);
        const char mark = entry.text.empty() ? '\0' : entry.text.front();
        if (!entry.text.empty() && mark != '\\') {
            std::string_view listed = entry.text;
            while (!listed.empty() && (listed.front() == '!' || isSpace(listed.front()))) listed.remove_prefix(1);
            entry.listedText = listed;
        }
        entry.deliverable = !entry.address.empty() && mark != '!' && mark != '\\';
        entries.push_back(std::move(entry));
        pos = skipWhite(text, next);
    }
    return entries;
}

std::string_view addressDomain(std::string_view address) {
    for (std::size_t i = 0; i < address.size(); i = address[i] == '"' ? after(address, closingQuote(address, i)) : i + 1) {
        if (address[i] != '@') continue;
        std::string_view rest = address.substr(i + 1);
        const auto white = std::find_if(rest.begin(), rest.end(), isSpace);
        return rest.substr(0, std::min<std::size_t>(white - rest.begin(), kAddressMax));
    }
    return "";
}

AddressLayout addressLayout(std::string_view text) {
    AddressLayout layout;
    for (std::size_t i = 0; i < text.size(); i = step(text, i)) {
        if (text[i] == '<' && layout.angle == npos) layout.angle = i;
        if (text[i] == '(' && layout.commentOpen == npos) {
            layout.commentOpen = i;
            layout.commentClose = closingParenthesis(text, i);
        }
    }
    return layout;
}
