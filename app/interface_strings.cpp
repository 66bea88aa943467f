/*
 * Keeps the current text of every interface label in one process-wide array, filled with the
 * defaults of a constant table and overwritten as configuration lines are loaded. Access by
 * enumerator indexes the array directly, access by key name goes through the table, and
 * configuration lines are tested against the keys in a separate order worked out at compile time.
 * A new label needs an enumerator, a table row in the same place and a higher count, or the build
 * stops.
 */
#include "interface_strings.h"

#include <array>

#include "base/ascii.h"
#include "config_file.h"

namespace {

// One table row. The views point at string literals, so a row owns nothing and stays valid for the
// whole run.
struct Label {
    UiString id;
    std::string_view key;
    std::string_view defaultText;
};

// In the enumerator order, so that kLabels[index(id)].id == id.
constexpr std::array<Label, kUiStringCount> kLabels{{
    {UiString::Size, "STRING_Size", "Size"},
    {UiString::Folder, "STRING_Folder", "<== Folder"},
    {UiString::Moveto, "STRING_Moveto", "Move to ==>"},
    {UiString::Delete, "STRING_Delete", "Delete"},
    {UiString::UnDelete, "STRING_UnDelete", "Undelete"},
    {UiString::Forward, "STRING_Forward", "Forward..."},
    {UiString::Reply, "STRING_Reply", "Reply..."},
    {UiString::Newsgroup, "STRING_Newsgroup", "Newsgroup?"},
    {UiString::Trace, "STRING_Trace", "Trace?"},
    {UiString::Send, "STRING_Send", "Send"},
    {UiString::View, "STRING_View", "View..."},
    {UiString::Create, "STRING_Create", "Create ==>"},
    {UiString::Compose, "STRING_Compose", "Compose..."},
    {UiString::Purge, "STRING_Purge", "Purge"},
    {UiString::Logout, "STRING_Logout", "Logout"},
    {UiString::Date, "STRING_Date", "Date"},
    {UiString::From, "STRING_From", "From"},
    {UiString::Replyto, "STRING_Replyto", "Reply-To"},
    {UiString::Bcc, "STRING_Bcc", "Bcc"},
    {UiString::Cc, "STRING_Cc", "Cc"},
    {UiString::To, "STRING_To", "To"},
    {UiString::Importance, "STRING_Importance", "Importance"},
    {UiString::Sensitivity, "STRING_Sensitivity", "Sensitivity"},
    {UiString::Organization, "STRING_Organization", "Organization"},
    {UiString::ReceiptTo, "STRING_ReceiptTo", "Disposition-Notification-To"},
    {UiString::Subject, "STRING_Subject", "Subject"},
    {UiString::Wrote, "STRING_Wrote", "Wrote:"},
    {UiString::Thereare, "STRING_Thereare", "There are"},
    {UiString::Messageswaiting, "STRING_Messageswaiting", "messages waiting"},
    {UiString::Deletemessage, "STRING_Deletemessage", "Deleted message #"},
    {UiString::UnDeletemessage, "STRING_UnDeletemessage", "Undeleted message #"},
    {UiString::Inlineattachment, "STRING_Inlineattachment", "Inline attachment?"},
}};

// Relies on the enumerators having no explicit values, so that they count up from 0.
constexpr std::size_t index(UiString id) { return static_cast<std::size_t>(id); }

// Catches a missing row as well as a swapped one: a row left out leaves a zeroed entry at the end,
// whose id is Size and doesn't fit its position.
constexpr bool inEnumeratorOrder() {
    for (std::size_t i = 0; i < kLabels.size(); ++i)
        if (index(kLabels[i].id) != i) return false;
    return true;
}
static_assert(inEnumeratorOrder(), "kLabels must follow the UiString order");

// The order keys are tried in: the table's, except that a key which another key begins with
// comes after that longer key (STRING_Replyto before STRING_Reply, and so on).
constexpr std::array<UiString, kUiStringCount> matchOrder() {
    std::array<UiString, kUiStringCount> order{};
    std::size_t n = 0;
    for (const Label& label : kLabels) {
        // Place before the first already placed key that this one is longer than and begins with.
        std::size_t at = n;
        // Example: STRING_Replyto is row 17 and finds STRING_Reply at place 6. Places 6 to 16 move
        // up by one, Replyto goes to 6 and Reply to 7. A short key that comes after its longer one
        // needs no search result, as the end of the list is already behind it.
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view placed = kLabels[index(order[i])].key;
            if (label.key.size() > placed.size() && label.key.substr(0, placed.size()) == placed) {
                at = i;
                break;
            }
        }
        // Runs from the back so that no entry is overwritten before it has been moved.
        for (std::size_t i = n; i > at; --i) order[i] = order[i - 1];
        order[at] = label.id;
        ++n;
    }
    return order;
}
constexpr std::array<UiString, kUiStringCount> kMatchOrder = matchOrder();

// The current texts, built with the defaults on first use (so no static-order trouble for
// callers that run before main).
std::array<Str, kUiStringCount>& texts() {
    static std::array<Str, kUiStringCount> current = [] {
        std::array<Str, kUiStringCount> t;
        for (std::size_t i = 0; i < kLabels.size(); ++i) t[i] = Str(kLabels[i].defaultText);
        return t;
    }();
    return current;
}

}  // namespace

const Str& uiString(UiString key) { return texts()[index(key)]; }

// Compares the whole key, unlike the loader, which tests only how a line begins. The empty result
// is a static object, so the returned reference stays valid in both cases.
const Str& interfaceString(std::string_view keyName) {
    static const Str kNone{""};
    for (const Label& label : kLabels)
        if (ascii::equalNoCase(keyName, label.key)) return uiString(label.id);
    return kNone;
}

std::string_view uiStringKey(UiString key) { return kLabels[index(key)].key; }

bool loadInterfaceString(std::string_view line) {
    for (UiString id : kMatchOrder) {
        if (!ascii::startsWithNoCase(line, kLabels[index(id)].key)) continue;
        // Replaces the text in place: references handed out earlier by uiString show the new
        // label, and the last line for a key wins.
        texts()[index(id)] = Str(configValue(line, kUiStringMax));
        return true;
    }
    return false;
}

void resetInterfaceStrings() {
    std::array<Str, kUiStringCount>& t = texts();
    for (std::size_t i = 0; i < kLabels.size(); ++i) t[i] = Str(kLabels[i].defaultText);
}
