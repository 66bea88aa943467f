// ImapClient's fetches: a message or its header (Retrieve, RetrieveByUid), one section of it
// (FetchPart) and its structure (FetchStructure). The body literal goes to the MIME parser and
// is read by its exact size; FLAGS may stand before or after it; untagged data for other
// messages may arrive in between and are interpreted as anywhere else.
#include <algorithm>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "imap/imap_response.h"
#include "imap/imap_string.h"
#include "receive/body_structure.h"
#include "receive/imap_client.h"

namespace {

// Longest section text accepted ("1.2.3.MIME").
constexpr std::size_t kMaxSectionLength = 64;

using ascii::equalNoCase;

bool isFetch(const imap::Untagged& u) { return u.number && equalNoCase(u.word, "FETCH"); }

// The literal at the end of a FETCH line is the body section that was asked for: BODY[...]
// (with an optional <origin>) stands right before it.
bool announcesBody(std::string_view line) {
    std::string_view head = imap::BeforeLiteral(line);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    if (head.empty() || (head.back() != ']' && head.back() != '>')) return false;
    return ascii::findNoCase(head, "BODY[").has_value();
}

// A section of the user's: part numbers, dots and the section words (TEXT, HEADER, MIME).
bool isSectionText(std::string_view section) {
    if (section.size() > kMaxSectionLength) return false;
    return std::all_of(section.begin(), section.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// The attributes of a FETCH answer's tail (the text after the literal: " FLAGS (\Seen))").
imap::FetchAttributes tailAttributes(std::string_view tail) {
    std::string list = "(";
    list += tail;
    return imap::ParseFetchAttributes(list);
}

std::string fetchText(std::uint32_t id, bool byUid, std::string_view item) {
    std::string text = byUid ? "UID FETCH " : "FETCH ";
    text += std::to_string(id);
    text += " (UID FLAGS ";
    text += item;
    text += ")";
    return text;
}

std::string_view wholeOrHeader(std::int32_t retrieveMode) { return retrieveMode == 1 ? "BODY.PEEK[HEADER]" : "BODY[]"; }

}  // namespace

// What one fetch's answer has brought so far.
struct ImapClient::FetchAnswer {
    std::uint32_t id = 0;  // the number (or UID) asked for
    bool byUid = false;
    int inContent = 0;     // handed to Parse
    bool got = false;      // our message's answer came
    int parsed = 1;        // the parser's result for the body
    // The number (or UID) of an answer for another message.
    std::optional<std::uint32_t> wrong = std::nullopt;
};

int ImapClient::fetchBody(std::uint32_t id, bool byUid, std::string_view item, int inContent) {
    std::string text = fetchText(id, byUid, item);
    if (text != sentFetch_) {
        imap::ImapCommand command(tagCounter_ + 1, text);
        command.End();
        const int sent = sendCommand(command);
        if (sent < 0) return sent;
        if (sent == 0) return lastCompletion_;
    }
    sentFetch_.clear();  // its answer is read from here on

    flags_ = "";
    uid_ = 0;
    FetchAnswer answer{.id = id, .byUid = byUid, .inContent = inContent};
    for (std::int64_t lines = 0;; ++lines) {
        if (lines > kMaxUntaggedPerCommand) {
            reportError("The server's answer does not end");
            Close();
            return -1;
        }
        if (const std::optional<int> end = readFetchLine(answer)) return *end;
    }
}

std::optional<int> ImapClient::readFetchLine(FetchAnswer& answer) {
    std::string line;
    if (const int read = readLine(line); read <= 0) return lostAnswer(read);
    const std::optional<imap::Untagged> untagged = imap::ParseUntagged(line);
    if (!untagged) return fetchCompleted(answer, line);
    const std::optional<std::int64_t> literal = imap::LiteralAtEnd(line);
    if (!isFetch(*untagged) || !literal || !announcesBody(line)) return otherData(answer, line, literal.has_value());
    const imap::FetchAttributes before = imap::ParseFetchAttributes(imap::BeforeLiteral(untagged->rest));
    const bool ours = answer.byUid ? (!before.uid || *before.uid == answer.id) : *untagged->number == answer.id;
    if (!ours || answer.got) return skipBody(answer, answer.byUid ? before.uid.value_or(0) : *untagged->number, *literal);
    return takeBody(answer, *untagged, before, *literal);
}

int ImapClient::fetchCompleted(const FetchAnswer& answer, const std::string& line) {
    response_ = line;
    interpret(response_);
    const int status = completion(response_);
    if (!answer.got) return answerMissing(answer.wrong, answer.id, status, line);
    if (answer.parsed <= 0) return 0;  // the message ended early: nothing complete to show
    currentMessage = static_cast<std::int32_t>(answer.id);
    return status;
}

// Our message's body: the parser reads the literal by its exact size, then the rest of the
// FETCH (FLAGS, the UID) follows.
std::optional<int> ImapClient::takeBody(FetchAnswer& answer, const imap::Untagged& untagged,
                                        const imap::FetchAttributes& before, std::int64_t literal) {
    answer.got = true;
    uid_ = before.uid.value_or(0);
    if (before.flags) flags_ = Str(*before.flags);
    if (before.uid) onFetch(*untagged.number, imap::BeforeLiteral(untagged.rest));
    if (!AnswerCanTake(literal)) return -1;  // given up and closed: nothing of it is read
    answer.parsed = Parse(literal, answer.inContent);
    std::string tail;
    if (const int read = readWhole(tail); read <= 0) {
        reportError("Premature end of Retrieve() operation: " + std::to_string(read));
        Close();
        return read;
    }
    response_ = tail;
    const imap::FetchAttributes after = tailAttributes(tail);
    if (flags_.empty() && after.flags) flags_ = Str(*after.flags);
    if (!before.uid && after.uid) {
        uid_ = *after.uid;
        if (answer.byUid && uid_ != answer.id) {
            answer.wrong = uid_;
            answer.got = false;
        }
    }
    return std::nullopt;
}

// A body for another message: read past it, so the dialogue stays in step.
std::optional<int> ImapClient::skipBody(FetchAnswer& answer, std::uint32_t other, std::int64_t literal) {
    answer.wrong = other;
    if (const int skipped = readLiteral(literal, nullptr); skipped <= 0) return lostAnswer(skipped);
    std::string tail;
    if (const int read = readWhole(tail); read <= 0) {
        Close();
        return read;
    }
    return std::nullopt;
}

// Any other untagged data, read whole and interpreted. Completing the line moves its text: it
// is parsed again, the views of the first parse no longer point into it.
std::optional<int> ImapClient::otherData(FetchAnswer& answer, std::string& line, bool afterLiteral) {
    if (const int read = completeResponse(line); read <= 0) return lostAnswer(read);
    response_ = line;
    interpret(response_);
    const std::optional<imap::Untagged> completed = imap::ParseUntagged(line);
    if (!completed || !isFetch(*completed) || answer.got) return std::nullopt;
    const imap::FetchAttributes attributes = imap::ParseFetchAttributes(completed->rest);
    const bool ours = answer.byUid ? attributes.uid && *attributes.uid == answer.id : *completed->number == answer.id;
    if (!ours || !ascii::findNoCase(line, "BODY[")) return std::nullopt;
    if (afterLiteral) {
        // The section came behind another attribute's literal, cut and quoted with the rest of
        // the line: no body that could be shown (and the message deleted).
        reportError("The body of message " + std::to_string(answer.id) + " came after another literal: it was not read");
        return std::nullopt;
    }
    // The section came without a literal (NIL, ""): an empty body.
    answer.got = true;
    uid_ = attributes.uid.value_or(0);
    if (attributes.flags) flags_ = Str(*attributes.flags);
    ClearMessage();
    currentLength = 0;
    return std::nullopt;
}

int ImapClient::readWhole(std::string& response) {
    const int read = readLine(response);
    return read > 0 ? completeResponse(response) : read;
}

int ImapClient::lostAnswer(int read) {
    reportError("IMAP Response() timeout " + std::to_string(read));
    Close();
    return read;
}

int ImapClient::answerMissing(const std::optional<std::uint32_t>& wrong, std::uint32_t expected, int status,
                              std::string_view line) {
    if (wrong) {
        reportError("Message nbr missmatch: got = " + std::to_string(*wrong) + ", expected = " + std::to_string(expected));
    } else if (status > 0) {
        reportError("Message missmatch: got = " + std::string(imap::ParseCompletion(line).status) + ", expected = FETCH");
    }
    return -1;
}

int ImapClient::Retrieve(int n) {
    if (!IsConnected() || n < 1 || n > messageCount) return -1;
    return fetchBody(static_cast<std::uint32_t>(n), false, wholeOrHeader(retrieveMode), 0);
}

int ImapClient::RetrieveByUid(std::uint32_t uid) {
    if (!IsConnected()) return -1;
    if (uid < 1) {
        reportError("No UID to fetch");
        return -1;
    }
    return fetchBody(uid, true, wholeOrHeader(retrieveMode), 0);
}

int ImapClient::SendRetrieveByUid(std::uint32_t uid) {
    if (!IsConnected()) return -1;
    if (uid < 1) {
        reportError("No UID to fetch");
        return -1;
    }
    std::string text = fetchText(uid, true, wholeOrHeader(retrieveMode));
    if (text == sentFetch_) return 1;
    imap::ImapCommand command(tagCounter_ + 1, text);
    command.End();
    const int sent = sendCommand(command);
    if (sent > 0) sentFetch_ = std::move(text);
    return sent;
}

int ImapClient::FetchPart(std::uint32_t uid, const Str& section, const Str& encoding) {
    if (!IsConnected()) return -1;
    if (!isSectionText(section.view())) return refuse("The part \"" + section.str() + "\" is not a section: nothing was sent to the server");
    if (uid < 1) {
        reportError("No UID to fetch");
        return -1;
    }
    base64Preset_ = equalNoCase(encoding.view(), "base64") ? 1 : 0;
    quotedPrintablePreset_ = equalNoCase(encoding.view(), "quoted-printable") ? 1 : 0;
    return fetchBody(uid, true, "BODY[" + section.str() + "]", 1);
}

int ImapClient::FetchStructure(int n) {
    descriptors_.clear();
    structure_ = "";
    if (!IsConnected() || n < 1 || n > messageCount) return -1;
    imap::ImapCommand command(tagCounter_ + 1, "FETCH " + std::to_string(n) + " (UID FLAGS BODYSTRUCTURE)");
    command.End();
    const int sent = sendCommand(command);
    if (sent < 0) return sent;
    if (sent == 0) return lastCompletion_;
    bool got = false;
    std::optional<std::uint32_t> wrong;
    for (std::int64_t lines = 0;; ++lines) {
        if (lines > kMaxUntaggedPerCommand) {
            reportError("The server's answer does not end");
            Close();
            return -1;
        }
        if (const int read = ReadResponseLine(); read <= 0) {
            Close();
            return read;
        }
        const std::optional<imap::Untagged> untagged = imap::ParseUntagged(response_);
        if (!untagged) {
            const int status = completion(response_);
            if (!got) return answerMissing(wrong, static_cast<std::uint32_t>(n), status, response_);
            return status;
        }
        if (!isFetch(*untagged)) continue;
        const imap::FetchAttributes attributes = imap::ParseFetchAttributes(untagged->rest);
        if (!attributes.structure) continue;  // a flag update
        if (*untagged->number != static_cast<std::uint32_t>(n) || got) {
            wrong = *untagged->number;
            continue;
        }
        got = true;
        uid_ = attributes.uid.value_or(0);
        flags_ = Str(attributes.flags.value_or(""));
        structure_ = Str(*attributes.structure);
        descriptors_ = imap::ParseBodyStructure(*attributes.structure);
    }
}
