/*
 * Replaces the entries of an address list by alias values. expandAliases cuts the list and passes
 * each entry to lookupAlias, which walks the shared name and value lists in step, so the alias
 * file must be read before. Values aren't looked up again: an alias can't lead to another.
 */
#include "aliases.h"

#include <string>
#include <string_view>

#include "address_lists.h"
#include "address_text.h"
#include "base/ascii.h"
#include "run_settings.h"

namespace {
std::string_view trimRight(std::string_view v, char c) {
    while (!v.empty() && v.back() == c) v.remove_suffix(1);
    return v;
}
}  // namespace

// Sets found on a match but doesn't clear it; expandAliases does that once per list.
Str lookupAlias(const Str& entry, int& found) {
    Str unquoted = unquote(entry, '"', false);
    Str e(trimRight(trimRight(unquoted.view(), ' '), '\t'));
    Str name = displayName(e);
    Str address = bareAddress(e);
    Str result = e;
    ListCursor<Str> names(aliasNames());
    ListCursor<Str> values(aliasValues());
    Str aliasName, aliasValue;
    while (names.Next(aliasName) && values.Next(aliasValue)) {
        Str n = displayName(aliasName);
        Str a = bareAddress(aliasName);
        if (!ascii::equalNoCase(a.view(), address.view())) continue;
        // An address-only alias is provisional: a later one replaces it, and a match on name and
        // address ends the search. With "sales" set to A and "Ann <sales>" to B, the entry "Ann
        // <sales>" gives B.
        if (n.empty()) {
            result = aliasValue;
            found = 1;
        } else if (ascii::equalNoCase(n.view(), name.view())) {
            result = aliasValue;
            found = 1;
            break;
        }
    }
    return result;
}

Str expandAliases(const Str& list, int& found) {
    found = 0;
    std::string result, entry;
    std::string_view text = list.view();
    auto flush = [&] {
        Str value = lookupAlias(Str(trimRight(entry, ' ')), found);
        if (!result.empty()) result.push_back(',');
        result.append(value.view());
        entry.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == ',' || c == ';') && !entry.empty()) {
            flush();
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            continue;
        }
        entry.push_back(c);
    }
    if (!entry.empty()) flush();
    return Str(result);
}
