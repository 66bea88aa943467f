// The subscriber list of a mailing list, edited by whole entry. Each entry of the list text is one
// subscriber; "#" before an entry marks one who has left (in this run, or in an earlier one when
// "-hash" keeps such lines). An address belongs to an entry only when it equals the entry's
// address, case ignored: "ann@example.org" is not "joann@example.org", nor
// "ann@example.org.evil", and an edit touches the entries of that address alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/str.h"

class SubscriberList {
public:
    enum class Standing {
        Absent,        // no entry names the address
        Member,        // an entry without a mark names it
        Unsubscribed,  // only marked entries name it
    };

    // The entries of a ','-separated list (as the list file was read).
    explicit SubscriberList(std::string_view listText);

    Standing standing(std::string_view address) const;
    bool isMember(std::string_view address) const { return standing(address) == Standing::Member; }

    // A marked entry of the address loses its mark, else the address is appended; true when the
    // list changed (false when the address was already a member).
    bool subscribe(std::string_view address);
    // Every entry of the address gets the mark; true when the list changed (false when it was
    // no member).
    bool unsubscribe(std::string_view address);

    // Whether any edit changed the list since it was read.
    bool changed() const noexcept { return changed_; }
    // Every entry, marked ones included, joined with ',': what the list file is rewritten with.
    Str text() const;
    // The members' entries joined with ',', each address once: whom a posting goes to.
    Str recipients() const;
    std::size_t size() const noexcept { return entries_.size(); }

    // The address an entry stands for, in lower case ("" for an entry that names none), and
    // whether it carries the mark.
    static std::string entryKey(std::string_view entry, bool& marked);

private:
    struct Entry {
        std::string text;  // as written in the list, mark included
        bool marked = false;
    };
    void add(std::string text);

    std::vector<Entry> entries_;
    // The positions of the entries of each address (lower case).
    std::unordered_map<std::string, std::vector<std::size_t>> byAddress_;
    bool changed_ = false;
};
