#include "batch_sender.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address_lists.h"
#include "address_text.h"
#include "aliases.h"
#include "base/ascii.h"
#include "mx_step.h"
#include "output.h"
#include "platform/text_file.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/sender.h"
#include "send_driver.h"

namespace {

// Longest file path of a "File Item:" line and of each half of a "File Object:" line.
constexpr std::size_t kFileValueMax = 255;

struct Item {
    Str to{""}, cc{""}, bcc{""}, from{""}, replyTo{""}, subject{""}, importance{""}, organization{""};
    std::string body;
    std::string sent;  // header mode: the text as it goes out (a user's text up to its "." line)
};

// The rest of a line that begins with the keyword (in any case), without the blanks behind the keyword;
// nothing when the line begins otherwise.
std::optional<std::string_view> afterKeyword(std::string_view line, std::string_view keyword) {
    if (!ascii::startsWithNoCase(line, keyword)) return std::nullopt;
    std::string_view rest = line.substr(keyword.size());
    while (!rest.empty() && ascii::isBlank(rest.front())) rest.remove_prefix(1);
    return rest;
}

std::string_view trimRight(std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

void appendList(Str& list, const Str& more) {
    if (more.empty()) return;
    if (!list.empty()) list += ",";
    list += more;
}

// The lines of a text, each with its CR LF or LF removed; TAB continuation lines joined to the
// line before them. lineNumbers holds the number of each joined line's first line.
struct Lines {
    std::vector<std::string> text;
    std::vector<int> number;
    std::vector<std::size_t> endOffset;  // where the line (with its line end) ends in the text
};

Lines splitLines(std::string_view all) {
    Lines lines;
    std::size_t pos = 0;
    int counted = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        std::string_view line = all.substr(pos, (end == std::string_view::npos ? all.size() : end) - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '\t' && !lines.text.empty()) {
            lines.text.back().append(line.substr(1));
            lines.endOffset.back() = next;
        } else {
            lines.text.emplace_back(line);
            lines.number.push_back(++counted);
            lines.endOffset.push_back(next);
        }
        pos = next;
    }
    return lines;
}

// A keyword line of the item format; false when the line is none of them.
bool handleKeywordLine(std::string_view line, bool headerPart, Item& item, Sender* sender,
                       bool filesAllowed, const RunSettings& s) {
    int found = 0;
    std::string_view rest;  // of the line, behind the keyword that matched
    auto is = [&](std::string_view keyword) {
        const std::optional<std::string_view> after = afterKeyword(line, keyword);
        if (after) rest = *after;
        return after.has_value();
    };
    auto value = [&] { return Str(trimRight(rest)); };
    if (is("File Item:")) {
        if (!filesAllowed) return true;
        Str path(trimRight(rest.substr(0, kFileValueMax)));
        if (!fileExists(path.view())) {
            errLine("WARNING: attachment '" + path.str() + " does not exist! (" + std::to_string(errno) + ")");
        } else if (sender) {
            sender->AddAttachment(path);
        }
        return true;
    }
    if (is("File Object:")) {
        if (!filesAllowed) return true;
        std::size_t bar = rest.find('|');
        Str path(trimRight(rest.substr(0, std::min(bar, rest.size())).substr(0, kFileValueMax)));
        Str name(bar == std::string_view::npos ? std::string_view()
                                               : trimRight(rest.substr(bar + 1).substr(0, kFileValueMax)));
        if (!fileExists(path.view())) {
            errLine("WARNING: object '" + path.str() + " does not exist! (" + std::to_string(errno) + ")");
        } else if (sender) {
            sender->AddRelatedFile(path, name);
        }
        return true;
    }
    if (!headerPart) return false;
    if (is("To:")) {
        appendList(item.to, expandAliases(value(), found));
    } else if (is("Newsgroups:")) {
        appendList(item.to, expandAliases(value(), found));
    } else if (is("Cc:")) {
        if (s.relayHost.empty()) appendList(item.cc, expandAliases(value(), found));
    } else if (is("Bcc:")) {
        if (s.relayHost.empty()) appendList(item.bcc, expandAliases(value(), found));
    } else if (is("Tolist:")) {
        if (filesAllowed) appendList(item.to, readListFile(Str(rest), s.hashLines));
    } else if (is("Cclist:")) {
        if (filesAllowed) appendList(item.cc, readListFile(Str(rest), s.hashLines));
    } else if (is("Bcclist:")) {
        if (filesAllowed) appendList(item.bcc, readListFile(Str(rest), s.hashLines));
    } else if (is("From:")) {
        item.from = value();
    } else if (is("Reply-To:")) {
        item.replyTo = value();
    } else if (is("Subject:")) {
        item.subject = value();
        if (item.subject.empty()) item.subject = "[no subject]";
    } else if (is("Importance:")) {
        item.importance = Str(rest);
    } else if (is("Organization:")) {
        item.organization = Str(rest);
    } else {
        return false;
    }
    return true;
}

MessagePriority priorityOf(const Str& importance) {
    std::string_view v = importance.view();
    if (ascii::equalNoCase(v, "High")) return MessagePriority::High;
    if (ascii::equalNoCase(v, "Low")) return MessagePriority::Low;
    if (ascii::equalNoCase(v, "Normal")) return MessagePriority::Normal;
    return MessagePriority::None;
}

// Import mode: "Missing ..." for an incomplete item; true when the item may go.
bool checkItem(const Item& item, int lastLineNumber) {
    const char* missing = item.from.empty()      ? "Missing from address, line: "
                          : item.to.empty()      ? "Missing to address, line: "
                          : item.subject.empty() ? "Missing subject, line: "
                          : item.body.empty()    ? "Missing message body, line: "
                                                 : nullptr;
    if (!missing) return true;
    errLine(missing + std::to_string(lastLineNumber));
    return false;
}

// One batch text as it is walked: its lines and where the walk is.
struct BatchText {
    std::string_view text;
    Lines lines;
    std::size_t at = 0;    // the line being read
    int reportedLine = 0;  // the line number of the last "Message:" line
    bool ended = false;    // nothing more of the text is sent

    bool more() const { return at < lines.text.size() && !ended; }
    const std::string& line() const { return lines.text[at]; }
    // The line as the text holds it: its continuation lines and line end included.
    std::string_view original() const {
        const std::size_t start = at == 0 ? 0 : lines.endOffset[at - 1];
        return text.substr(start, lines.endOffset[at] - start);
    }
};

// An item while its lines are read.
struct ItemReading {
    Item item;
    bool headerPart = true;  // before "Contents:" (import mode) or the first empty line
};

// Import mode: keyword lines up to "Contents:", then body lines up to "Message:", which ends the
// item. True when the line ended it.
bool takeImportLine(BatchText& batch, ItemReading& r, Sender* sender, bool fromLocalUser,
                    const RunSettings& s) {
    const std::string& line = batch.line();
    if (!r.headerPart && ascii::startsWithNoCase(line, "Message:")) {
        batch.reportedLine = batch.lines.number[batch.at];
        return true;
    }
    if (r.headerPart && ascii::startsWithNoCase(line, "Contents:")) {
        r.headerPart = false;
        return false;
    }
    bool known = handleKeywordLine(line, r.headerPart, r.item, sender, fromLocalUser, s);
    if (!known && !r.headerPart) r.item.body.append(line).append("\r\n");
    return false;
}

// Header mode: the text goes out as it is, up to the end of the text. True when the line ended it.
bool takeHeaderModeLine(BatchText& batch, ItemReading& r, Sender* sender, bool fromLocalUser,
                        const RunSettings& s) {
    const std::string& line = batch.line();
    if (r.headerPart && line.empty()) {
        r.headerPart = false;
        r.item.sent.append(batch.original());
        return false;
    }
    // The "." line ends a text the user wrote; a fetched message has no such line (the POP3
    // reader took it and the dot-stuffing off), so a "." line in it is its own text.
    if (!r.headerPart && line == "." && fromLocalUser) {
        batch.ended = true;  // nothing after the "." line is sent
        return true;
    }
    bool isFileLine = fromLocalUser && (ascii::startsWithNoCase(line, "File Item:") || ascii::startsWithNoCase(line, "File Object:"));
    handleKeywordLine(line, r.headerPart, r.item, sender, fromLocalUser, s);
    if (!isFileLine) r.item.sent.append(batch.original());  // file lines are instructions
    return false;
}

// The next item of the text; the walk moves past the line that ended it.
Item readItem(BatchText& batch, bool headersFromText, Sender* sender, bool fromLocalUser,
              const RunSettings& s) {
    ItemReading r;
    bool itemEnded = false;
    while (!itemEnded && batch.at < batch.lines.text.size()) {
        itemEnded = headersFromText ? takeHeaderModeLine(batch, r, sender, fromLocalUser, s)
                                    : takeImportLine(batch, r, sender, fromLocalUser, s);
        ++batch.at;
    }
    if (headersFromText) batch.ended = true;  // one message per header-mode text
    return std::move(r.item);
}

// The caller's recipients win over the item's own: a To list drops the item's Cc and Bcc too,
// a Cc list its Bcc.
void overrideRecipients(Item& item, const Str& to, const Str& cc, const Str& bcc) {
    if (!to.empty()) {
        item.to = to;
        item.cc = item.bcc = "";
    }
    if (!cc.empty()) {
        item.cc = cc;
        item.bcc = "";
    }
    if (!bcc.empty()) item.bcc = bcc;
}

// What goes out as the item's text: its body in import mode, else its text as it came, with a
// Newsgroups line in front when it is relayed to a news server.
Str itemText(const Item& item, bool headersFromText, const RunSettings& s) {
    if (!headersFromText) return Str(item.body);
    Str body = Str(item.sent);
    if (!s.relayHost.empty() && s.newsMode) body = "Newsgroups: " + item.to + "\r\n" + body;
    return body;
}

// Sends one item, in MX mode through a connection of its own to its exchanger; true when every
// copy went.
bool sendItem(Sender& sender, const Item& item, int copies, bool headersFromText, RunSettings& s) {
    const bool usedExchanger = s.mxMode && connectItemExchanger(s, sender, item.to);
    sender.priority = priorityOf(item.importance);
    sender.SetOrganization(item.organization);
    const bool delivered = deliverMessage(sender, item.from, item.replyTo, item.to, item.cc, item.bcc, item.subject,
                                          itemText(item, headersFromText, s), copies, Str(""), Str(""),
                                          deliveryLines(s));
    sender.ClearAttachments(delivered && s.deleteRequested);
    if (usedExchanger) sender.Disconnect();
    return delivered;
}

}  // namespace

int sendBatch(RunSettings& s, bool headersFromText, const Str& text, int copies, const Str& to, const Str& cc,
              const Str& bcc, bool fromLocalUser) {
    Sender* sender = currentSender(s);
    BatchText batch{text.view(), splitLines(text.view())};
    int count = 0;
    while (batch.more()) {
        Item item = readItem(batch, headersFromText, sender, fromLocalUser, s);
        overrideRecipients(item, to, cc, bcc);
        if (!headersFromText && !checkItem(item, batch.reportedLine)) {
            ++count;
            if (sender) sender->ClearAttachments(false);
            continue;
        }
        if (sender && sendItem(*sender, item, copies, headersFromText, s)) ++count;
    }
    return count;
}
