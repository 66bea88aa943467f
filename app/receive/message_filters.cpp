/*
 * Offers the separate tests for a message's recipient, subject and sender; they keep no state, so
 * a caller may run them in any order.
 */
#include "receive/message_filters.h"

#include "address_text.h"
#include "aliases.h"
#include "base/wildcard.h"

std::vector<std::string> toFieldEntries(const Str& toField) {
    std::vector<std::string> entries;
    std::string entry;
    auto finish = [&] {
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        entries.push_back(entry);
        entry.clear();
    };
    for (char c : toField.view()) {
        if (c == ',' || c == ';')
            finish();
        else
            entry.push_back(c);
    }
    // The last entry has no separator after it. "a ; b" gives "a" and " b"; an empty field gives
    // one empty entry.
    finish();
    return entries;
}

bool passesRecipientFilter(const Str& toField, const Str& masquerade, bool useAliases) {
    if (useAliases) {
        int found = 0;
        expandAliases(toField, found);
        if (found) return true;
    }
    if (masquerade.empty()) return false;
    for (const std::string& entry : toFieldEntries(toField))
        if (displayName(Str(entry)) == masquerade) return true;
    return false;
}

bool passesPattern(const Str& value, const Str& pattern, int excludes) {
    // With excludes 0 a match passes; with 1 a match is rejected.
    return matchWildcard(value.text(), pattern.text(), true, false) != excludes;
}
