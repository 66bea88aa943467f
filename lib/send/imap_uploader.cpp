#include "send/imap_uploader.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>

#include "base/ascii.h"
#include "base/echo.h"
#include "imap/imap_string.h"
#include "platform/binary_file.h"

namespace {

using End = imap::Session::End;

// The first capture buffer is twice the estimate, but never more than this up front.
constexpr std::size_t kInitialCaptureMax = 64u * 1024 * 1024;
// The port of a referral that names none (the IMAP port).
constexpr std::string_view kImapService = "143";


// Response codes of the replies read here.
constexpr std::string_view kCapabilityCode = "[CAPABILITY ";
constexpr std::string_view kAppendUidCode = "[APPENDUID";
constexpr std::string_view kReferralCode = "[REFERRAL ";
constexpr std::string_view kImapScheme = "IMAP://";

// A received line may still end in its line end: that separates words too.
using ascii::isBlankOrLineEnd;

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlankOrLineEnd(text.front())) text.remove_prefix(1);
    return text;
}

// The blank-separated words of text up to ']' hold word (without regard to case).
bool holdsWord(std::string_view words, std::string_view word) {
    while (true) {
        words = skipBlanks(words);
        if (words.empty() || words.front() == ']') return false;
        std::size_t end = 0;
        while (end < words.size() && !isBlankOrLineEnd(words[end]) && words[end] != ']') ++end;
        if (ascii::equalNoCase(words.substr(0, end), word)) return true;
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

int ImapUploader::ReadResponse() {
    const int result = ReadOneReplyLine();
    if (!lineRead_) return result < 0 ? result : -1;  // no reply, closed, not connected, read failure
    if (status_.front() == '*') recordCapabilities(status_);  // a completion's are taken by completion
    return 1;
}

// A failed send is not judged here: the read behind it fails as well and tells how.
int ImapUploader::SendPiece(std::string_view piece) {
    SendUnechoed(piece);
    return 0;
}

// The CAPABILITY response, or a [CAPABILITY ...] response code in any line: Dovecot, for one,
// announces UIDPLUS only after login, in the code of LOGIN's OK.
void ImapUploader::recordCapabilities(std::string_view line) {
    constexpr std::string_view kUntagged = "* CAPABILITY ";
    std::string_view list;
    if (ascii::startsWithNoCase(line, kUntagged)) {
        list = line.substr(kUntagged.size());
    } else if (const std::optional<std::size_t> code = ascii::findNoCase(line, kCapabilityCode)) {
        list = line.substr(*code + kCapabilityCode.size());
    } else {
        return;
    }
    startTlsAnnounced = holdsWord(list, "STARTTLS") ? 1 : 0;
    uidPlusAnnounced = holdsWord(list, "UIDPLUS") ? 1 : 0;
}

int ImapUploader::completion(std::string_view line) {
    uid = 0;
    uidValidity = 0;
    if (uidPlusAnnounced) {
        if (const std::optional<std::size_t> code = ascii::findNoCase(line, kAppendUidCode)) {
            std::string_view numbers = line.substr(*code + kAppendUidCode.size());
            std::uint32_t validity = 0, stored = 0;
            if (!numbers.empty() && isBlankOrLineEnd(numbers.front())) {
                numbers = skipBlanks(numbers);
                if (takeNumber(numbers, validity) && !numbers.empty() && isBlankOrLineEnd(numbers.front())) {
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
    if (tagCounter < 0) return 0;
    return imap::CompletionVerdict(line, static_cast<std::uint32_t>(tagCounter)) == imap::Verdict::Ok ? 1 : 0;
}

int ImapUploader::failed(const imap::Session::Step& step) {
    if (step.end == End::Endless) return refuse(-1, "The server's reply does not end");
    return step.result;
}

int ImapUploader::ReadReply() {
    if (tagCounter == -1) {
        // The greeting, whatever it says; Open looks at it.
        const int got = ReadResponse();
        if (got <= 0) return got;
        tagCounter = 0;
        if (status_.front() != '*') recordCapabilities(status_);
        return 1;
    }
    const imap::Session::Step step = session_.Await(false);
    return step.end == End::Completion ? completion(status_) : failed(step);
}

int ImapUploader::awaitContinuation() {
    const imap::Session::Step step = session_.Await(true);
    if (step.end == End::Continuation) return 1;
    if (step.end != End::Completion) return failed(step);
    completion(status_);
    return 0;  // the command ended without taking what was to follow
}

int ImapUploader::sendPieces(const imap::ImapCommand& command) {
    const imap::Session::Step step = session_.Send(command);
    if (step.end == End::Sent) return 1;
    if (step.end != End::Completion) return failed(step);
    completion(status_);
    return 0;
}

// ---- opening, login, folder, logout ----

int ImapUploader::Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) {
    session_.RenewReferrals();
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
    if (std::optional<imap::StatusReferral> referral = imap::ReferralOf(status_)) {
        TcpClient::Disconnect();  // the greeting sends the client elsewhere at once: no LOGOUT
        if (!session_.TakeReferral()) return refuse(kTooManyReferrals, "Too many referrals in a row");
        const imap::Referral& target = referral->target;
        const Str nextService = target.port.empty() ? service : Str(target.port);
        return openFollowing(Str(target.host), nextService, certificate, connectLevel);
    }
    startTlsAnnounced = 0;
    uidPlusAnnounced = 0;
    tagCounter = 1;
    SendCommand("1 CAPABILITY\r\n");
    const int asked = ReadReply();
    return asked > 0 && WantsStartTls() ? negotiateTls(asked) : asked;
}

int ImapUploader::failTls(std::string why) {
    status_ = why;
    return RefuseWithoutTls(std::move(why));
}

int ImapUploader::negotiateTls(int capability) {
    if (!startTlsAnnounced) {
        if (RequiresTls()) return failTls("The server does not offer STARTTLS");
        NotePlainSession("the server does not offer STARTTLS");
        return capability;
    }
    SendCommand(std::to_string(++tagCounter) + " STARTTLS\r\n");
    if (ReadReply() != 1) {
        if (RequiresTls() || !IsConnected()) return failTls("The server refused STARTTLS");
        NotePlainSession("the server refused STARTTLS");
        return capability;
    }
    if (StartTlsNow() != 1) {
        status_ = TlsFailure();
        return kTlsFailed;
    }
    // What the server said before TLS counts for nothing now (RFC 3501): ask again.
    startTlsAnnounced = 0;
    uidPlusAnnounced = 0;
    SendCommand(std::to_string(++tagCounter) + " CAPABILITY\r\n");
    return ReadReply();
}

int ImapUploader::authenticate(sasl::Mechanism mechanism, const Str& secret) {
    const std::string name(sasl::NameOf(mechanism));
    if (!sasl::Available(mechanism)) return refuse(-1, name + " is not available in this build");
    imap::ImapCommand command(static_cast<unsigned long>(++tagCounter), "AUTHENTICATE");
    command.Atom(name).End();
    if (const int sent = sendPieces(command); sent != 1) return sent;
    sasl::Exchange exchange(mechanism, user.str(), secret.str());
    for (int round = 0;; ++round) {
        const imap::Session::Step step = session_.Await(true);
        if (step.end == End::Completion) return completion(status_);
        if (step.end != End::Continuation) return failed(step);
        std::string_view challenge = imap::WithoutLineEnd(std::string_view(status_).substr(1));
        while (!challenge.empty() && challenge.front() == ' ') challenge.remove_prefix(1);
        const std::optional<std::string> answer = round < kMaxSaslRounds ? exchange.Answer(challenge) : std::nullopt;
        // "*" cancels the exchange (RFC 3501); the server then says BAD.
        const std::string line = answer ? *answer + "\r\n" : std::string("*\r\n");
        EchoCommand(answer ? std::string(kMask) + "\r\n" : line);
        SendUnechoed(line);
        if (!answer) {
            ReadReply();
            return refuse(-1, "The server's " + name + " challenge makes no sense: login given up");
        }
    }
}

int ImapUploader::Login(const Str& newUser, const Str& newPassword) {
    session_.RenewReferrals();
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
    if (TlsMissing()) return refuse(-1, "No login without TLS");
    int result = 0;
    if (sasl.mechanism) {
        result = authenticate(*sasl.mechanism, SaslSecret(password));
    } else {
        imap::ImapCommand command(static_cast<unsigned long>(++tagCounter), "LOGIN");
        command.String(user.view());
        command.String(password.view(), true);
        command.End();
        result = sendPieces(command);
        if (result == 1) result = ReadReply();
    }
    std::optional<imap::StatusReferral> referral;
    if (lineRead_) referral = imap::ReferralOf(status_);
    if (!referral) return result;

    // This server's session ends (LOGOUT), but not the message's: its attachments stay.
    const imap::Referral target = std::move(referral->target);
    endSession();
    if (!session_.TakeReferral()) return refuse(kTooManyReferrals, "Too many referrals in a row");
    const Str nextUser = target.user.empty() ? user : Str(target.user);
    const Str service = target.port.empty() ? Str(kImapService) : Str(target.port);
    result = openFollowing(Str(target.host), service, nullptr, 0);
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
