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
    int lineNumber = 0;  // the line that ended the item
};

// The keywords of the item format compare without regard to case.
constexpr auto startsWithWord = ascii::startsWithNoCase;

// The rest of a line that begins with the keyword, without the blanks behind the keyword;
// nothing when the line begins otherwise.
std::optional<std::string_view> afterKeyword(std::string_view line, std::string_view keyword) {
    if (!startsWithWord(line, keyword)) return std::nullopt;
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
                       bool filesAllowed) {
    const RunSettings& s = settings();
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
        if (!fileExists(path)) {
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
        if (!fileExists(path)) {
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

int priorityOf(const Str& importance) {
    std::string_view v = importance.view();
    if (ascii::equalNoCase(v, "High")) return 1;
    if (ascii::equalNoCase(v, "Low")) return 2;
    if (ascii::equalNoCase(v, "Normal")) return 3;
    return 0;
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

}  // namespace

int sendBatch(bool headersFromText, const Str& text, int copies, const Str& to, const Str& cc,
              const Str& bcc, bool fromLocalUser) {
    RunSettings& s = settings();
    Sender* sender = currentSender();
    Lines lines = splitLines(text.view());
    int count = 0;
    int reportedLine = 0;  // the line number of the last "Message:" line
    std::size_t at = 0;
    bool batchEnded = false;
    while (at < lines.text.size() && !batchEnded) {
        Item item;
        bool headerPart = true;
        bool itemEnded = false;
        std::string sent;  // header mode: the text as it goes out (a user's text up to its "." line)
        for (; at < lines.text.size() && !itemEnded; ++at) {
            const std::string& line = lines.text[at];
            std::size_t lineStart = at == 0 ? 0 : lines.endOffset[at - 1];
            std::string_view original = text.view().substr(lineStart, lines.endOffset[at] - lineStart);
            if (!headersFromText && !headerPart && startsWithWord(line, "Message:")) {
                reportedLine = lines.number[at];
                itemEnded = true;
                continue;
            }
            if (!headersFromText && headerPart && startsWithWord(line, "Contents:")) {
                headerPart = false;
                continue;
            }
            if (headersFromText && headerPart && line.empty()) {
                headerPart = false;
                sent.append(original);
                continue;
            }
            // The "." line ends a text the user wrote; a fetched message has no such line (the
            // POP3 reader took it and the dot-stuffing off), so a "." line in it is its own text.
            if (headersFromText && !headerPart && line == "." && fromLocalUser) {
                itemEnded = batchEnded = true;  // nothing after the "." line is sent
                continue;
            }
            bool isFileLine = fromLocalUser && (startsWithWord(line, "File Item:") || startsWithWord(line, "File Object:"));
            bool known = handleKeywordLine(line, headerPart, item, sender, fromLocalUser);
            if (headersFromText && !isFileLine) sent.append(original);  // file lines are instructions
            if (!known && !headersFromText && !headerPart) item.body.append(line).append("\r\n");
        }
        if (headersFromText) batchEnded = true;  // one message per header-mode text

        if (!to.empty()) {
            item.to = to;
            item.cc = item.bcc = "";
        }
        if (!cc.empty()) {
            item.cc = cc;
            item.bcc = "";
        }
        if (!bcc.empty()) item.bcc = bcc;

        if (!headersFromText && !checkItem(item, reportedLine)) {
            ++count;
            if (sender) sender->ClearAttachments(false);
            continue;
        }
        bool usedExchanger = false;
        if (s.mxMode && sender) usedExchanger = connectItemExchanger(s, *sender, item.to);
        if (sender) {
            sender->priority = priorityOf(item.importance);
            sender->SetOrganization(item.organization);
        }
        Str body;
        if (!headersFromText) {
            body = Str(item.body);
        } else {
            body = Str(sent);
            if (!s.relayHost.empty() && s.newsMode) body = "Newsgroups: " + item.to + "\r\n" + body;
        }
        int delivered = 0;
        if (sender) {
            delivered = deliverMessage(*sender, item.from, item.replyTo, item.to, item.cc, item.bcc,
                                       item.subject, body, copies, Str(""), Str(""));
            sender->ClearAttachments(delivered && s.deleteRequested);
            if (usedExchanger) sender->Disconnect();
        }
        count += delivered;
    }
    return count;
}
