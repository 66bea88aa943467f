/*
 * Keeps the list text as a vector of entries in their written order, with a map from each
 * lower-case address to the positions that name it. The constructor feeds add(), which fills both;
 * subscribe() and unsubscribe() find entries through the map and then change the '#' in the
 * entry's text and its flag together. Entries are not erased or reordered, so stored positions
 * stay valid.
 */
#include "receive/list_members.h"

#include <unordered_set>

#include "base/ascii.h"
#include "base/mail_address.h"
#include "receive/list_file.h"

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii::lower(c);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && ascii::isBlankOrLineEnd(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii::isBlankOrLineEnd(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string SubscriberList::entryKey(std::string_view entry, bool& marked) {
    entry = trimmed(entry);
    marked = !entry.empty() && entry.front() == '#';
    if (marked) entry.remove_prefix(1);
    return lowerCase(parseMailAddress(entry).address);
}

SubscriberList::SubscriberList(std::string_view listText) {
    for (std::string_view entry : listFileEntries(listText)) {
        if (!trimmed(entry).empty()) add(std::string(entry));
    }
}

void SubscriberList::add(std::string text) {
    Entry entry;
    // The key is read before the text is moved away. An entry without an address gets no position
    // in the map but stays in entries_, so text() still writes it.
    const std::string key = entryKey(text, entry.marked);
    entry.text = std::move(text);
    if (!key.empty()) byAddress_[key].push_back(entries_.size());
    entries_.push_back(std::move(entry));
}

SubscriberList::Standing SubscriberList::standing(std::string_view address) const {
    const auto found = byAddress_.find(lowerCase(trimmed(address)));
    if (found == byAddress_.end()) return Standing::Absent;
    for (std::size_t at : found->second) {
        if (!entries_[at].marked) return Standing::Member;
    }
    return Standing::Unsubscribed;
}

bool SubscriberList::subscribe(std::string_view address) {
    address = trimmed(address);
    const Standing now = standing(address);
    if (address.empty() || now == Standing::Member) return false;
    if (now == Standing::Unsubscribed) {
        // The address comes back where it stood.
        for (std::size_t at : byAddress_[lowerCase(address)]) {
            Entry& entry = entries_[at];
            const std::size_t mark = entry.text.find('#');
            entry.text.erase(0, mark + 1);
            entry.marked = false;
        }
    } else {
        add(std::string(address));
    }
    changed_ = true;
    return true;
}

bool SubscriberList::unsubscribe(std::string_view address) {
    if (!isMember(address)) return false;
    for (std::size_t at : byAddress_[lowerCase(trimmed(address))]) {
        Entry& entry = entries_[at];
        if (entry.marked) continue;
        const std::string_view text = entry.text;
        const std::size_t first = text.find_first_not_of(" \t");
        entry.text.insert(first == std::string::npos ? 0 : first, 1, '#');
        entry.marked = true;
    }
    changed_ = true;
    return true;
}

Str SubscriberList::text() const {
    std::string out;
    for (const Entry& entry : entries_) {
        if (!out.empty()) out += ',';
        out += entry.text;
    }
    return Str(out);
}

Str SubscriberList::recipients() const {
    std::string out;
    std::unordered_set<std::string> sent;
    for (const Entry& entry : entries_) {
        if (entry.marked) continue;
        bool marked = false;
        const std::string key = entryKey(entry.text, marked);
        // insert() reports an address already taken, so the first unmarked entry of an address is
        // used and later duplicates are dropped.
        if (key.empty() || !sent.insert(key).second) continue;
        if (!out.empty()) out += ',';
        out += entry.text;
    }
    return Str(out);
}
