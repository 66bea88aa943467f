// The interface strings: the 32 labels of the web mail pages, the receive listing and the verbose
// send report. Each has a built-in default and can be replaced by a STRING_ line of zelkor.txt.
// They are process-wide and outlive the run cycle: resetSettings does not touch them, so a
// replacement read in one cycle stays for the rest of the process.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/str.h"

// One enumerator per label, in the order of the key table (STRING_Size ... STRING_Inlineattachment).
enum class UiString {
    Size,
    Folder,
    Moveto,
    Delete,
    UnDelete,
    Forward,
    Reply,
    Newsgroup,
    Trace,
    Send,
    View,
    Create,
    Compose,
    Purge,
    Logout,
    Date,
    From,
    Replyto,
    Bcc,
    Cc,
    To,
    Importance,
    Sensitivity,
    Organization,
    ReceiptTo,
    Subject,
    Wrote,
    Thereare,
    Messageswaiting,
    Deletemessage,
    UnDeletemessage,
    Inlineattachment,
};

inline constexpr std::size_t kUiStringCount = 32;

// A replacement label is cut to this many characters.
inline constexpr std::size_t kUiStringMax = 255;

// The label's current text; never null.
const Str& uiString(UiString key);

// The label whose key is named (for example "STRING_Send", compared without regard to case), for
// page templates; the empty text when no label has that key.
const Str& interfaceString(std::string_view keyName);

// The key of a label, as written in zelkor.txt ("STRING_Send").
std::string_view uiStringKey(UiString key);

// A zelkor.txt line: when it begins with a label's key (without regard to case; a longer key
// before a shorter one that begins it), the label becomes the text after the line's first word
// and the white space behind it, up to CR or LF, at most kUiStringMax characters, quotes kept.
// True when a label was set, false when the line is no STRING_ line.
bool loadInterfaceString(std::string_view line);

// Every label back to its default. For tests: the program itself never resets them.
void resetInterfaceStrings();
