#include "receive/pop3_client.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/echo.h"
#include "base/number.h"
#include "receive/dot_stream.h"

namespace {

constexpr std::string_view kDefaultPort = "110";
// "PASS " is shown; what follows it is masked in the echo.
constexpr std::size_t kPasswordOffset = 5;

// A value that would end its command line early or cut it short.
bool holdsLineBreak(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    return text;
}

// The message count of a STAT answer: its second word ("+OK 3 1200" gives 3).
std::optional<std::int64_t> statCount(std::string_view line) {
    line = skipBlanks(line);
    while (!line.empty() && !ascii::isSpace(line.front())) line.remove_prefix(1);
    return takeLeadingNumber(line);
}

struct ListEntry {
    std::int64_t number;
    std::int64_t size;
};

// One line of a LIST answer: "<number> <size>".
std::optional<ListEntry> listEntry(std::string_view line) {
    std::optional<std::int64_t> number = takeLeadingNumber(line);
    if (!number) return std::nullopt;
    std::optional<std::int64_t> size = takeLeadingNumber(line);
    if (!size) return std::nullopt;
    return ListEntry{*number, *size};
}

std::string_view withoutLineEnd(std::string_view text) {
    while (!text.empty() && ascii::isLineEnd(text.back())) text.remove_suffix(1);
    return text;
}

std::string numbered(std::string_view command, int n, std::string_view tail = {}) {
    std::string line(command);
    line += std::to_string(n);
    line += tail;
    line += "\r\n";
    return line;
}

}  // namespace

Pop3Client::Pop3Client() {
    // A POP3 size is an estimate (line ends, dot-stuffing): the data end with the "." line.
    sizeExact = 0;
}

// Said goodbye here, while the virtual operations are still this class's.
Pop3Client::~Pop3Client() { Disconnect(); }

int Pop3Client::readResponseLine() {
    LineRule rule;
    rule.pieceBytes = static_cast<int>(responseLimit_) - 1;
    rule.keptBytes = responseLimit_ - 1;
    rule.restMustEnd = true;
    return ReadReplyLine(response_, rule);
}

int Pop3Client::ReadStatus() {
    lineRead_ = false;
    if (!IsConnected()) return -1;
    const int got = readResponseLine();
    if (got <= 0) {
        // No status came (closed, time-out, error): one that comes late would be taken for the
        // answer to the next command, so the session is given up.
        Close();
        return got;
    }
    if (verboseLevel > 0) echoPeerText(response_);
    if (response_.front() == '-') return -1;
    return response_.front() == '+' ? 1 : 0;
}

int Pop3Client::Open(const Str& host, const Str& port, const Str& certificate, int connectLevel) {
    sizes_.clear();
    messageCount = 0;
    currentMessage = 0;
    const Str service = port.empty() ? Str(kDefaultPort) : port;
    const int connected = Mailbox::Open(host, service, certificate, connectLevel);
    if (connected <= 0) return connected;
    // An application firewall may talk first; its lines are neither "+" nor "-".
    int status = SkipFirewallLines(ReadStatus(), kMaxFirewallLines, [this] { return ReadStatus(); });
    if (status > 0 && WantsStartTls()) status = negotiateTls(status);
    // No session: leave the object unconnected, as after a failed connect.
    if (status <= 0) Close();
    return status;
}

int Pop3Client::negotiateTls(int greeting) {
    if (int sent = SendCommand("STLS\r\n"); sent < 0) return sent;
    const int answer = ReadStatus();
    if (answer != 1) {
        if (RequiresTls() || !IsConnected()) {
            response_ = "The server refused STLS: " + std::string(withoutLineEnd(response_));
            return RefuseWithoutTls(response_);
        }
        NotePlainSession("the server refused STLS");
        return greeting;
    }
    if (StartTlsNow() != 1) {
        response_ = TlsFailure();
        return kTlsFailed;
    }
    // What the server said before TLS counts for nothing now (RFC 2595): ask again.
    if (int sent = SendCommand("CAPA\r\n"); sent < 0) return sent;
    const int capa = ReadStatus();
    if (capa <= 0) return capa == 0 ? 0 : greeting;  // -ERR: no CAPA, nothing to learn
    for (int lines = 0;; ++lines) {
        const int got = readResponseLine();
        if (got <= 0 || lines > kMaxExtraListLines) {
            Close();
            return got <= 0 ? got : -1;
        }
        if (verboseLevel > 0) echoPeerText(response_);
        if (response_.front() == '.' && (response_.size() == 1 || ascii::isLineEnd(response_[1]))) break;
    }
    return greeting;
}

int Pop3Client::userAndPassword(const Str& user, const Str& password) {
    if (int sent = SendCommand("USER " + user.str() + "\r\n"); sent < 0) return sent;
    if (int status = ReadStatus(); status <= 0) return status;
    if (int sent = SendCommand("PASS " + password.str() + "\r\n", kPasswordOffset); sent < 0) return sent;
    return ReadStatus();
}

// "+ " and a challenge, or "+" alone: the server waits for the next SASL answer.
bool Pop3Client::isChallenge() const {
    return !response_.empty() && response_.front() == '+' && !ascii::startsWithNoCase(response_, "+OK");
}

int Pop3Client::authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret) {
    const std::string name(sasl::NameOf(mechanism));
    if (!sasl::Available(mechanism)) {
        response_ = name + " is not available in this build\r\n";
        return -1;
    }
    sasl::Exchange exchange(mechanism, user.str(), secret.str());
    if (int sent = SendCommand("AUTH " + name + "\r\n"); sent < 0) return sent;
    int status = ReadStatus();
    for (int round = 0; status == 1 && isChallenge(); ++round) {
        std::string_view challenge = skipBlanks(std::string_view(response_).substr(1));
        challenge = withoutLineEnd(challenge);
        const std::optional<std::string> answer = round < kMaxSaslRounds ? exchange.Answer(challenge) : std::nullopt;
        if (!answer) {
            SendCommand("*\r\n");  // cancels the exchange (RFC 5034)
            ReadStatus();
            response_ = "The server's " + name + " challenge makes no sense: login given up\r\n";
            return -1;
        }
        EchoCommand(std::string(kMask) + "\r\n");
        if (int sent = SendUnechoed(*answer + "\r\n"); sent < 0) return sent;
        status = ReadStatus();
    }
    return status;
}

int Pop3Client::refuse(const char* what) {
    response_ = what;
    response_ += " contains a line break: nothing was sent to the server\r\n";
    return kRefusedLineBreak;
}

int Pop3Client::Login(const Str& user, const Str& password) {
    if (!IsConnected()) return -1;
    currentLength = 0;
    if (holdsLineBreak(user.view())) return refuse("The user name");
    if (holdsLineBreak(password.view())) return refuse("The password");

    if (TlsMissing()) {
        response_ = "No login without TLS\r\n";
        return -1;
    }
    const Str secret = SaslSecret(password);
    if (holdsLineBreak(secret.view())) return refuse("The token");
    const int loggedIn = sasl.mechanism ? authenticate(*sasl.mechanism, user, secret) : userAndPassword(user, password);
    if (loggedIn <= 0) return loggedIn;

    if (int sent = SendCommand("STAT\r\n"); sent < 0) return sent;
    const int statStatus = ReadStatus();
    if (statStatus <= 0) return statStatus;
    const std::optional<std::int64_t> count = statCount(response_);
    // Without a count no message number can be trusted.
    if (!count || *count < 0) return -1;
    messageCount = static_cast<std::int32_t>(std::min<std::int64_t>(*count, kMaxMessages));
    sizes_.assign(static_cast<std::size_t>(messageCount), 0);
    if (messageCount == 0) return statStatus;

    if (int sent = SendCommand("LIST\r\n"); sent < 0) return sent;
    if (int status = ReadStatus(); status <= 0) return status;
    const int maxLines = messageCount + kMaxExtraListLines;
    int lines = 0;
    for (;;) {
        const int got = readResponseLine();
        if (got <= 0) {
            Close();  // the rest of the answer would be read as the next statuses
            return got;
        }
        if (verboseLevel > 0) echoPeerText(response_);
        if (response_.front() == '.') return got;
        if (++lines > maxLines) {
            Close();
            return -1;
        }
        if (response_.front() == '+') continue;
        const std::optional<ListEntry> entry = listEntry(response_);
        if (!entry || entry->size < 0) continue;
        const std::int64_t size = std::min<std::int64_t>(entry->size, std::numeric_limits<std::int32_t>::max());
        if (entry->number >= 1 && entry->number <= messageCount)
            sizes_[static_cast<std::size_t>(entry->number - 1)] = static_cast<std::int32_t>(size);
        currentLength += size;
    }
}

int Pop3Client::MessageCount() { return messageCount; }

int Pop3Client::MessageSize(int n) {
    if (n < 1 || n > messageCount || static_cast<std::size_t>(n) > sizes_.size()) return 0;
    return sizes_[static_cast<std::size_t>(n) - 1];
}

int Pop3Client::Retrieve(int n) {
    if (n < 1 || n > messageCount || !IsConnected()) return -1;
    const std::string command = retrieveMode == 1 ? numbered("TOP ", n, " 1") : numbered("RETR ", n);
    if (int sent = SendCommand(command); sent < 0) return sent;
    if (int status = ReadStatus(); status <= 0) return status;
    // The message ends with the "." line, which the dot stream takes with the stuffing; the LIST
    // size is only an estimate.
    mime::ConnectionLines wire(*this);
    mime::DotStream message(wire);
    const int result = Parse(message, MessageSize(n), 0);
    currentMessage = n;
    // The next status must be the server's answer to the next command: after a failed read the
    // rest of this answer may still come, so the session is given up; a parser that stopped
    // before the "." line has the rest read and dropped here.
    if (!message.Drain()) Close();
    return result;
}

int Pop3Client::DeleteMessage(int n) {
    if (n < 1 || n > messageCount || !IsConnected()) return -1;
    if (int sent = SendCommand(numbered("DELE ", n)); sent < 0) return sent;
    return ReadStatus();
}

int Pop3Client::Disconnect() {
    if (IsConnected()) {
        // Deletions take effect on the server here.
        SendCommand("QUIT\r\n");
        ReadStatus();
    }
    sizes_.clear();
    sizes_.shrink_to_fit();
    return Mailbox::Disconnect();
}
