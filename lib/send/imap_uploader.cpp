#include "send/imap_uploader.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "base/echo.h"
#include "platform/binary_file.h"
#include "send/imap_string.h"

namespace {

// Echo level of pieces whose echo is written separately (masked): above any verbose level.
constexpr int kNeverEcho = 0x7fffffff;
// The first capture buffer is twice the estimate, but never more than this up front.
constexpr std::size_t kInitialCaptureMax = 64u * 1024 * 1024;
// The port of a referral that names none (the IMAP port).
constexpr std::string_view kImapService = "143";


char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where word starts in text, without regard to case; npos when it does not occur.
std::size_t findNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char a, char b) { return upper(a) == upper(b); })) {
            return at;
        }
    }
    return std::string_view::npos;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// The blank-separated words of text up to ']' hold word (without regard to case).
bool holdsWord(std::string_view words, std::string_view word) {
    while (true) {
        words = skipBlanks(words);
        if (words.empty() || words.front() == ']') return false;
        std::size_t end = 0;
        while (end < words.size() && !isBlank(words[end]) && words[end] != ']') ++end;
        if (end == word.size() && findNoCase(words.substr(0, end), word) == 0) return true;
        words.remove_prefix(end);
    }
}

// A decimal number at the start of text (at most 32 bits); advances text past it.
bool takeNumber(std::string_view& text, std::uint32_t& out) {
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, out);
    if (error != std::errc() || next == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return true;
}

std::string limited(std::string_view text) {
    return std::string(text.substr(0, ImapUploader::kReferralFieldMax));
}

}  // namespace

ImapUploader::ImapUploader() { noTerminator = 1; }

// Said goodbye here, while Quit and ReadReply are still this class's.
ImapUploader::~ImapUploader() { Disconnect(); }

int ImapUploader::refuse(int code, std::string text) {
    status_ = std::move(text);
    return code;
}

// ---- the connection slot ----

int ImapUploader::Send(const char* data, int length) {
    if (!capture_) return Sender::Send(data, length);
    if (captureOverflow_) return -1;
    if (length > 0) {
        if (capture_->size() + static_cast<std::size_t>(length) > kCaptureMax) {
            captureOverflow_ = true;
            return -1;
        }
        try {
            capture_->append(data, static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            captureOverflow_ = true;
            return -1;
        }
    }
    return static_cast<int>(capture_->size());
}

// ---- replies ----

int ImapUploader::readOneLine() {
    const int result = ReadOneReplyLine(lineRead_);
    if (!lineRead_) return result < 0 ? result : -1;  // no reply, closed, not connected, read failure
    return result;
}

// The CAPABILITY response, or a [CAPABILITY ...] response code in any line: Dovecot, for one,
// announces UIDPLUS only after login, in the code of LOGIN's OK.
void ImapUploader::recordCapabilities(std::string_view line) {
    std::string_view list;
    if (line.starts_with("* ") && findNoCase(line.substr(2), "CAPABILITY ") == 0) {
        list = line.substr(2 + 11);
    } else if (std::size_t code = findNoCase(line, "[CAPABILITY "); code != std::string_view::npos) {
        list = line.substr(code + 12);
    } else {
        return;
    }
    startTlsAnnounced = holdsWord(list, "STARTTLS") ? 1 : 0;
    uidPlusAnnounced = holdsWord(list, "UIDPLUS") ? 1 : 0;
}

int ImapUploader::completion(std::string_view line) {
    std::uint32_t tag = 0;
    std::string_view rest = line;
    const bool tagged = takeNumber(rest, tag);
    uid = 0;
    uidValidity = 0;
    if (uidPlusAnnounced) {
        if (std::size_t code = findNoCase(line, "[APPENDUID"); code != std::string_view::npos) {
            std::string_view numbers = line.substr(code + 10);
            std::uint32_t validity = 0, stored = 0;
            if (!numbers.empty() && isBlank(numbers.front())) {
                numbers = skipBlanks(numbers);
                if (takeNumber(numbers, validity) && !numbers.empty() && isBlank(numbers.front())) {
                    numbers = skipBlanks(numbers);
                    if (takeNumber(numbers, stored)) {
                        uidValidity = validity;
                        uid = stored;
                    }
                }
            }
        }
    }
    recordCapabilities(line);
    // The status word right behind the tag decides: "OK" elsewhere in the text (a NO whose
    // explanation says "OK") is no success.
    if (!tagged || tagCounter < 0 || tag != static_cast<std::uint32_t>(tagCounter)) return 0;
    if (rest.empty() || rest.front() != ' ') return 0;
    rest.remove_prefix(1);
    const bool ok = rest.size() >= 2 && upper(rest[0]) == 'O' && upper(rest[1]) == 'K' &&
                    (rest.size() == 2 || isBlank(rest[2]));
    return ok ? 1 : 0;
}

int ImapUploader::ReadReply() {
    for (int untagged = 0;; ++untagged) {
        const int result = readOneLine();
        if (!lineRead_) return result < 0 ? result : -1;
        if (tagCounter == -1) {
            // The greeting, whatever it says; Open looks at it.
            tagCounter = 0;
            recordCapabilities(status_);
            return 1;
        }
        if (status_.front() != '*') return completion(status_);
        if (untagged >= kMaxUntaggedLines) return refuse(-1, "The server's reply does not end");
        recordCapabilities(status_);
    }
}

int ImapUploader::awaitContinuation() {
    for (int untagged = 0;; ++untagged) {
        const int result = readOneLine();
        if (!lineRead_) return result < 0 ? result : -1;
        if (status_.front() == '+') return 1;
        if (status_.front() != '*') {
            completion(status_);
            return 0;  // the command ended without taking what was to follow
        }
        if (untagged >= kMaxUntaggedLines) return refuse(-1, "The server's reply does not end");
        recordCapabilities(status_);
    }
}

int ImapUploader::sendPieces(const imap::ImapCommand& command) {
    const std::vector<std::string>& pieces = command.Pieces();
    if (verbose) echoText(command.EchoText());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SendCommand(pieces[i], kNeverEcho);
        if (i + 1 == pieces.size()) break;
        const int result = awaitContinuation();
        if (result != 1) return result;
    }
    return 1;
}

// ---- referrals ----

bool ImapUploader::parseReferral(std::string_view line, Referral& out) {
    std::size_t at = findNoCase(line, "[REFERRAL ");
    if (at == std::string_view::npos) return false;
    std::string_view url = skipBlanks(line.substr(at + 10));
    if (findNoCase(url, "IMAP://") != 0) return false;
    url.remove_prefix(7);
    // The authority ends at the path, a blank or the end of the response code; a ']' inside an
    // IPv6 address in brackets does not end it.
    std::size_t end = 0;
    for (bool inBrackets = false; end < url.size(); ++end) {
        const char c = url[end];
        if (c == '/' || isBlank(c) || (c == ']' && !inBrackets)) break;
        if (c == '[') inBrackets = true;
        if (c == ']') inBrackets = false;
    }
    std::string_view authority = url.substr(0, end);
    out = Referral{};
    if (std::size_t userEnd = authority.find('@'); userEnd != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, userEnd);
        out.user = limited(userInfo.substr(0, std::min(userInfo.find(';'), userInfo.size())));
        authority.remove_prefix(userEnd + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        // An IPv6 address in brackets, then perhaps ":port".
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':') return false;
        if (!port.empty()) port.remove_prefix(1);
    } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    out.host = limited(host);
    out.service = limited(port);
    return true;
}

// ---- opening, login, folder, logout ----

int ImapUploader::Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) {
    referralsLeft_ = kMaxReferrals;
    return openFollowing(hosts, service, certificate, connectLevel);
}

int ImapUploader::openFollowing(const Str& hosts, const Str& service, const Str* certificate,
                                int connectLevel) {
    tagCounter = -1;
    const int result = Sender::Open(hosts, service, certificate, connectLevel);
    if (result < 0) {
        if (tagCounter == -1) tagCounter = 0;
        return result;
    }
    // A firewall's own lines are taken for the greeting; the real one then passes as an untagged
    // line before the CAPABILITY reply.
    if (status_.starts_with("* BYE")) {
        TcpClient::Disconnect();  // the server turned the connection down
        return -1;
    }
    Referral referral;
    if (parseReferral(status_, referral)) {
        TcpClient::Disconnect();  // the greeting sends the client elsewhere at once: no LOGOUT
        if (referralsLeft_ <= 0) return refuse(kTooManyReferrals, "Too many referrals in a row");
        --referralsLeft_;
        const Str nextService = referral.service.empty() ? service : Str(referral.service);
        return openFollowing(Str(referral.host), nextService, certificate, connectLevel);
    }
    startTlsAnnounced = 0;
    uidPlusAnnounced = 0;
    tagCounter = 1;
    SendCommand("1 CAPABILITY\r\n");
    return ReadReply();
}

int ImapUploader::Login(const Str& newUser, const Str& newPassword) {
    referralsLeft_ = kMaxReferrals;
    return loginFollowing(newUser, newPassword);
}

int ImapUploader::loginFollowing(const Str& newUser, const Str& newPassword) {
    using imap::StringForm;
    if (imap::FormOf(newUser.view()) == StringForm::Refused) {
        return refuse(kRefusedLineBreak, "User name contains a line break or NUL");
    }
    if (imap::FormOf(newPassword.view()) == StringForm::Refused) {
        return refuse(kRefusedLineBreak, "Password contains a line break or NUL");
    }
    user = Str(imap::WithoutSurroundingQuotes(newUser.view()));
    password = Str(imap::WithoutSurroundingQuotes(newPassword.view()));
    imap::ImapCommand command(static_cast<unsigned long>(++tagCounter), "LOGIN");
    command.String(user.view());
    command.String(password.view(), true);
    command.End();
    int result = sendPieces(command);
    if (result == 1) result = ReadReply();
    Referral referral;
    if (!lineRead_ || !parseReferral(status_, referral)) return result;

    // This server's session ends (LOGOUT), but not the message's: its attachments stay.
    endSession();
    if (referralsLeft_ <= 0) return refuse(kTooManyReferrals, "Too many referrals in a row");
    --referralsLeft_;
    const Str nextUser = referral.user.empty() ? user : Str(referral.user);
    const Str service = referral.service.empty() ? Str(kImapService) : Str(referral.service);
    result = openFollowing(Str(referral.host), service, nullptr, 0);
    if (result < 0) return result;
    const Str kept = password;  // not the member itself: Login assigns it
    return loginFollowing(nextUser, kept);
}

bool ImapUploader::SetFolder(const Str& name) {
    if (name.empty()) return false;
    folder = name;
    return true;
}

int ImapUploader::Quit() {
    if (!IsConnected()) return -1;
    SendCommand(std::to_string(++tagCounter) + " LOGOUT\r\n");
    return ReadReply();
}

void ImapUploader::endSession() {
    if (IsConnected()) Quit();
    TcpClient::Disconnect();
    tagCounter = 0;
    uid = 0;
    uidValidity = 0;
    startTlsAnnounced = 0;
    uidPlusAnnounced = 0;
}

// LOGOUT goes out with the next tag of the session (a tag is never used twice on a connection);
// the session state is reset behind it.
int ImapUploader::Disconnect() {
    const int result = Sender::Disconnect();
    endSession();
    user = "";
    password = "";
    folder = "INBOX";
    return result;
}

// ---- APPEND ----

std::uint64_t ImapUploader::attachmentBytes() const {
    std::uint64_t total = 0;
    for (const StrList* list : {&attachments, &relatedFiles}) {
        for (const Str& path : *list) total += fileSize(path.view()).value_or(0);
    }
    return total;
}

int ImapUploader::append(std::uint64_t estimate, const std::function<void()>& writeMessage) {
    if (!IsConnected()) return refuse(-1, "Not connected");
    if (imap::FormOf(folder.view()) == imap::StringForm::Refused) {
        return refuse(kRefusedLineBreak, "Folder name contains a line break or NUL");
    }
    capture_ = std::make_unique<std::string>();
    captureOverflow_ = false;
    capture_->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(estimate * 2, kInitialCaptureMax)));
    writeMessage();
    const std::unique_ptr<std::string> message = std::move(capture_);  // the capture ends here
    if (captureOverflow_) return refuse(kMessageTooLarge, "The message is too large to upload");

    imap::ImapCommand command(static_cast<unsigned long>(++tagCounter), "APPEND");
    if (!command.String(folder.view())) return refuse(kRefusedLineBreak, "Folder name contains a line break or NUL");
    command.Atom("(\\Seen)").Atom("{" + std::to_string(message->size()) + "}").End();
    int result = sendPieces(command);
    if (result == 1) result = awaitContinuation();
    if (result != 1) return result < 0 ? result : kAppendRefused;  // nothing of the message was sent

    Sender::Send(message->data(), static_cast<int>(message->size()));
    Sender::Send("\r\n", 2);
    result = ReadReply();
    if (result > 0) return 1;
    return result < 0 ? result : kAppendRefused;
}

int ImapUploader::SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                              const char* body, std::uint32_t bodyLength, const Str& contentBase,
                              const Str& cc, const Str& bcc, const Str& errorsTo) {
    const std::uint64_t estimate = std::uint64_t{from.length()} + replyTo.length() + to.length() +
                                   subject.length() + cc.length() + bodyLength + 4096 + attachmentBytes();
    return append(estimate, [&] {
        Sender::SendMessage(from, replyTo, to, subject, body, bodyLength, contentBase, cc, bcc, errorsTo);
    });
}

int ImapUploader::SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                                     const Str& subject, const char* body, std::uint32_t bodyLength,
                                     const Str& contentBase, const StrList& cc, const StrList& bcc,
                                     const Str& errorsTo) {
    const std::uint64_t estimate = (std::uint64_t{static_cast<std::uint32_t>(to.Count())} + cc.Count() + 32) * 128 +
                                   from.length() + replyTo.length() + subject.length() + bodyLength +
                                   attachmentBytes();
    return append(estimate, [&] {
        Sender::SendMessageToLists(from, replyTo, to, subject, body, bodyLength, contentBase, cc, bcc, errorsTo);
    });
}
