#include "send/nntp_client.h"

namespace {

// "AUTHINFO PASS " is shown; what follows it is masked in the echo.
constexpr std::string_view kPassCommand = "AUTHINFO PASS ";

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }


std::string capped(const Str& value) { return std::string(value.view().substr(0, NntpClient::kCredentialMax)); }

// Joins the entries of a list with ',' (the text form of a recipient list).
Str joined(const StrList& list) {
    std::string text;
    for (const Str& entry : list) {
        if (!text.empty()) text += ',';
        text += entry.view();
    }
    return Str(text);
}

}  // namespace

NntpClient::NntpClient() { newsMode = 1; }

// Said goodbye here, while ReadReply is still this class's.
NntpClient::~NntpClient() { Disconnect(); }

int NntpClient::readOneLine() { return ReadOneReplyLine(); }

bool NntpClient::startsWith480() const { return status_.starts_with("480"); }

int NntpClient::ReadReply() {
    const int result = readOneLine();
    if (result < 0 && authenticateOnDemand_ && startsWith480() && !user.empty()) {
        authenticateOnDemand_ = false;  // a second 480 is not answered again
        return Authenticate();
    }
    return result;
}

int NntpClient::Authenticate() {
    if (TlsMissing()) {
        status_ = "No login without TLS";
        return -1;
    }
    SendCommand("AUTHINFO USER " + capped(user) + "\r\n");
    int result = readOneLine();
    if (result <= 0) return result;
    if (status_.starts_with("381")) {
        SendCommand(std::string(kPassCommand) + capped(password) + "\r\n", kPassCommand.size());
        result = readOneLine();
        if (result < 0) return result;
    }
    if (refusedCommand_.empty()) return result;  // the greeting: nothing to repeat
    SendCommand(refusedCommand_);
    return readOneLine();
}

int NntpClient::Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) {
    refusedCommand_.clear();
    authenticateOnDemand_ = true;
    int result = Sender::Open(hosts, service, certificate, connectLevel);
    authenticateOnDemand_ = false;
    if (result > 0 && WantsStartTls()) result = negotiateTls(result);
    return result;
}

// STARTTLS of RFC 4642: "382" lets the handshake begin.
int NntpClient::negotiateTls(int greeting) {
    SendCommand("STARTTLS\r\n");
    readOneLine();
    if (!status_.starts_with("382")) {
        if (RequiresTls() || !lineRead_ || !IsConnected()) {
            std::string why = "The server refused STARTTLS: " + status_;
            while (!why.empty() && (why.back() == '\r' || why.back() == '\n')) why.pop_back();
            status_ = why;
            return RefuseWithoutTls(std::move(why));
        }
        NotePlainSession("the server refused STARTTLS");
        return greeting;
    }
    if (StartTlsNow() != 1) {
        status_ = TlsFailure();
        return kTlsFailed;
    }
    return greeting;
}

int NntpClient::Login(const Str& newUser, const Str& newPassword) {
    // The two go out only inside AUTHINFO lines, where a line break would start a command of its own.
    if (holdsLineBreak(newUser.view())) {
        status_ = "User name contains a line break";
        return kRefusedLineBreak;
    }
    if (holdsLineBreak(newPassword.view())) {
        status_ = "Password contains a line break";
        return kRefusedLineBreak;
    }
    user = newUser;
    password = newPassword;
    return 1;
}

int NntpClient::post() {
    refusedCommand_ = "POST\r\n";
    authenticateOnDemand_ = true;
    SendCommand(refusedCommand_);
    const int result = ReadReply();
    authenticateOnDemand_ = false;
    refusedCommand_.clear();
    return result;
}

int NntpClient::SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                            const char* body, std::uint32_t bodyLength, const Str& contentBase,
                            const Str& cc, const Str& bcc, const Str& errorsTo) {
    // Only a 340 lets the article follow: anything else (a refusal, a closed connection, a line
    // that is no reply) ends the post before a header is written.
    const int result = post();
    if (result <= 0) return result;
    return Sender::SendMessage(from, replyTo, to, subject, body, bodyLength, contentBase, cc, bcc, errorsTo);
}

int NntpClient::SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                                   const Str& subject, const char* body, std::uint32_t bodyLength,
                                   const Str& contentBase, const StrList& cc, const StrList& bcc,
                                   const Str& errorsTo) {
    const int result = post();
    if (result <= 0) return result;
    return Sender::SendMessage(from, replyTo, joined(to), subject, body, bodyLength, contentBase, joined(cc),
                               joined(bcc), errorsTo);
}

int NntpClient::WriteIdentityHeaders() {
    if (noArchive) SendHeaderLine("X-no-archive: yes\r\n");
    return Sender::WriteIdentityHeaders();
}
