#include "send/smtp_client.h"

#include <algorithm>
#include <climits>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "net/idn.h"

namespace {

constexpr std::string_view kBodyParameter = " BODY=8BITMIME";
constexpr std::string_view kNotifyParameter = " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=rfc822;";
constexpr std::string_view kUtf8NotifyParameter = " NOTIFY=DELAY,SUCCESS,FAILURE ORCPT=utf-8;";
// How much of a refused value the status shows.
constexpr std::size_t kShownValueMax = 200;

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    return text;
}

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What no command value may hold: CR and LF would end the command and start another, and a NUL
// ends it early for a server that reads its lines as C strings, which may then take the rest
// for a command of its own ("MAIL FROM:<a@b\0RSET>").
bool holdsForbiddenByte(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether the word (without regard to case) is one of the blank- or '='-separated words.
bool holdsWord(std::string_view words, std::string_view word) {
    constexpr std::string_view kSeparators = " \t\r\n=";
    while (!words.empty()) {
        std::size_t start = words.find_first_not_of(kSeparators);
        if (start == std::string_view::npos) return false;
        words.remove_prefix(start);
        std::size_t end = std::min(words.find_first_of(kSeparators), words.size());
        if (ascii::equalNoCase(words.substr(0, end), word)) return true;
        words.remove_prefix(end);
    }
    return false;
}

// The value with control bytes spelled out and cut short: safe inside a status line.
std::string shown(std::string_view value) {
    std::string out;
    for (char c : value.substr(0, kShownValueMax)) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            ascii::appendHexByte(out, byte);
        } else out += c;
    }
    if (value.size() > kShownValueMax) out += "...";
    return out;
}

// RFC 3461 xtext, the form an ORCPT address must take: '+', '=' and bytes outside '!' to '~'
// become "+XX". Ordinary addresses pass unchanged.
std::string xtext(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < '!' || byte > '~' || c == '+' || c == '=') {
            out += '+';
            ascii::appendHexByte(out, byte);
        } else out += c;
    }
    return out;
}

// RFC 6533 utf-8-addr-unitext, the ORCPT form of an address in UTF-8: UTF-8 as it is, '+', '=',
// a backslash and bytes outside '!' to '~' that are not UTF-8 as "\x{XX}".
std::string utf8Unitext(std::string_view value) {
    std::string out;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && (byte < '!' || byte > '~' || c == '+' || c == '=' || c == '\\')) {
            out += "\\x{";
            ascii::appendHexByte(out, byte);
            out += '}';
        } else out += c;
    }
    return out;
}

// The local part of an address: what stands before the '@' of its domain.
std::string_view localPart(std::string_view address) {
    const std::string_view domain = addressDomain(address);
    if (domain.empty()) return address;
    return address.substr(0, static_cast<std::size_t>(domain.data() - address.data()) - 1);
}

// The addresses of an address text (one or a list) that go into the envelope or the headers,
// appended: an entry marked with a backslash does neither, one marked '!' is listed without its mark.
void addAddresses(std::vector<std::string>& out, std::string_view text) {
    for (AddressEntry& entry : parseAddressList(text)) {
        if (entry.deliverable) {
            out.push_back(std::move(entry.address));
        } else if (!entry.listedText.empty()) {
            std::string listed = parseMailAddress(entry.listedText).address;
            if (!listed.empty()) out.push_back(std::move(listed));
        }
    }
}

// The base64 form of a value as one word: no line breaks, whatever its length.
std::string base64Word(const Str& value) {
    MemorySink sink;
    Base64Encoder encoder(sink, 0);
    encoder.Write(value.text(), value.length());
    encoder.Finish();
    std::string_view encoded = trimLeft(sink.View());
    std::size_t end = std::min(encoded.find_first_of(" \t\r\n"), encoded.size());
    return std::string(encoded.substr(0, end));
}

// "250-..." or "250 ...": a reply code of three digits, then the continuation mark or a blank.
bool isReplyCodeLine(std::string_view line) {
    return line.size() >= 4 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
}

bool isContinuationLine(std::string_view line) { return isReplyCodeLine(line) && line[3] == '-'; }


}  // namespace

SmtpClient::SmtpClient() = default;

// Said goodbye here, while ReadReply is still this class's (the base destructor would use its own).
SmtpClient::~SmtpClient() { Disconnect(); }

// ---- Addresses ------------------------------------------------------------------------------------

int SmtpClient::refuseLineBreak(std::string_view what, std::string_view value) {
    const char* held = holdsLineBreak(value) ? " contains a line break: " : " contains a NUL byte: ";
    status_ = std::string(what) + held + shown(value);
    return kRefusedLineBreak;
}

// Every address text of a message is checked before anything is sent for it: a line break or a
// NUL in one would end the command it sits in and start another, or a header line.
int SmtpClient::checkAddresses(const Str& envelope, std::initializer_list<const Str*> texts) {
    if (holdsForbiddenByte(envelope.view())) return refuseLineBreak("Address", envelope.view());
    for (const Str* text : texts) {
        if (holdsForbiddenByte(text->view())) return refuseLineBreak("Address", text->view());
    }
    return 1;
}

int SmtpClient::checkAddresses(const Str& envelope, std::initializer_list<const StrList*> lists) {
    if (holdsForbiddenByte(envelope.view())) return refuseLineBreak("Address", envelope.view());
    for (const StrList* list : lists) {
        for (const Str& entry : *list) {
            if (holdsForbiddenByte(entry.view())) return refuseLineBreak("Address", entry.view());
        }
    }
    return 1;
}

// Addresses in UTF-8 need a server that takes them; every other address goes in ASCII, its
// domain as A-labels. Decided per message, before anything of it is sent.
int SmtpClient::chooseAddressForm(const std::vector<std::string>& addresses) {
    utf8Addresses_ = false;
    utf8Parameter_.clear();
    for (const std::string& address : addresses) {
        if (isAsciiText(localPart(address))) continue;
        if (!extendedGreetingAccepted || !smtpUtf8Announced) {
            status_ = "The server does not accept UTF-8 addresses: " + shown(address);
            return kRefusedUtf8Address;
        }
        utf8Addresses_ = true;
        utf8Parameter_ = " SMTPUTF8";
        return 1;
    }
    for (const std::string& address : addresses) {
        const std::string_view domain = addressDomain(address);
        if (isAsciiText(domain)) continue;
        const IdnDomain converted = DomainToAscii(domain);
        if (!converted.ok) {
            status_ = "Invalid international domain name: " + shown(domain) + " (" + converted.error + ")";
            return kRefusedDomain;
        }
    }
    return 1;
}

std::string SmtpClient::envelopeAddress(std::string_view address) const {
    const std::string_view domain = addressDomain(address);
    if (utf8Addresses_ || isAsciiText(domain)) return std::string(address);
    const IdnDomain converted = DomainToAscii(domain);
    if (!converted.ok) return std::string(address);
    return std::string(localPart(address)) + "@" + converted.domain;
}

// ---- Replies --------------------------------------------------------------------------------------

int SmtpClient::readOneLine() {
    const int result = ReadOneReplyLine();
    if (lineRead_) recordExtension(status_);
    return result;
}

void SmtpClient::recordExtension(std::string_view line) {
    if (!isReplyCodeLine(line) || line.substr(0, 3) != "250" || (line[3] != ' ' && line[3] != '-')) return;
    std::string_view rest = line.substr(4);
    std::size_t end = std::min(rest.find_first_of(" \t\r\n="), rest.size());
    std::string_view keyword = rest.substr(0, end);
    std::string_view parameters = rest.substr(end);
    if (ascii::equalNoCase(keyword, "ETRN")) {
        etrnAnnounced = 1;
    } else if (ascii::equalNoCase(keyword, "DSN")) {
        dsnAnnounced = 1;
    } else if (ascii::equalNoCase(keyword, "ONEX")) {
        onexAnnounced = 1;
        recipientLimit = 1;
    } else if (ascii::equalNoCase(keyword, "8BITMIME")) {
        eightBitMimeAnnounced = 1;
    } else if (ascii::equalNoCase(keyword, "SMTPUTF8")) {
        smtpUtf8Announced = 1;
    } else if (ascii::equalNoCase(keyword, "STARTTLS")) {
        startTlsAnnounced = 1;
    } else if (ascii::equalNoCase(keyword, "AUTH") && holdsWord(parameters, "LOGIN")) {
        authLoginAnnounced = 1;
    }
}

int SmtpClient::ReadReply() {
    int result = readOneLine();
    for (int lines = 1; lineRead_ && isContinuationLine(status_) && IsConnected(); ++lines) {
        if (lines >= kMaxReplyLines) {
            status_ = "The server's reply does not end";
            return -1;
        }
        result = readOneLine();
    }
    return result;
}

// ---- Greeting, login, ETRN ------------------------------------------------------------------------

void SmtpClient::forgetExtensions() noexcept {
    eightBitMimeAnnounced = 0;
    dsnAnnounced = 0;
    etrnAnnounced = 0;
    authLoginAnnounced = 0;
    onexAnnounced = 0;
    smtpUtf8Announced = 0;
}

int SmtpClient::Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) {
    extendedGreetingAccepted = 0;
    forgetExtensions();
    firstTransaction = 1;
    // Only this session's EHLO reply may decide about STARTTLS.
    if (tls.WantsStartTls()) startTlsAnnounced = 0;
    int result = Sender::Open(hosts, service, certificate, connectLevel);
    if (result < 0) return result;
    // A firewall may speak lines of its own before the server's greeting comes through.
    result = SkipFirewallLines(result, kMaxReplyLines, [this] { return ReadReply(); });
    if (result < 0) return result;

    Str name = LocalHostName();
    if (holdsForbiddenByte(name.view())) name = "localhost";
    if (!isAsciiText(name.view())) {
        // EHLO takes the A-label form of a host name in any script.
        const IdnDomain converted = DomainToAscii(name.view());
        name = converted.ok ? Str(converted.domain) : Str("localhost");
    }
    SendCommand("EHLO " + name.str() + "\r\n");
    result = ReadReply();
    if (result > 0) {
        extendedGreetingAccepted = 1;
        return WantsStartTls() ? negotiateTls(name, result) : result;
    }
    extendedGreetingAccepted = 0;
    if (!lineRead_) return result;  // no answer at all: HELO would only wait as long again
    if (WantsStartTls() && RequiresTls()) return failTls("The server does not offer STARTTLS (EHLO refused)");
    SendCommand("HELO " + name.str() + "\r\n");
    return ReadReply();
}

int SmtpClient::failTls(std::string why) {
    status_ = why;
    return RefuseWithoutTls(std::move(why));
}

int SmtpClient::negotiateTls(const Str& name, int greeting) {
    if (!startTlsAnnounced) {
        if (RequiresTls()) return failTls("The server does not offer STARTTLS");
        NotePlainSession("the server does not offer STARTTLS");
        return greeting;
    }
    SendCommand("STARTTLS\r\n");
    const int answer = ReadReply();
    if (answer <= 0 || !status_.starts_with("2")) {
        if (RequiresTls() || !lineRead_ || !IsConnected()) {
            std::string_view reply = status_;
            while (!reply.empty() && ascii::isLineEnd(reply.back())) reply.remove_suffix(1);
            return failTls("The server refused STARTTLS: " + std::string(reply));
        }
        NotePlainSession("the server refused STARTTLS");
        return greeting;
    }
    if (StartTlsNow() != 1) {
        status_ = TlsFailure();
        return kTlsFailed;
    }
    // What the server said before TLS counts for nothing now (RFC 3207): ask again.
    forgetExtensions();
    startTlsAnnounced = 0;
    SendCommand("EHLO " + name.str() + "\r\n");
    const int result = ReadReply();
    extendedGreetingAccepted = result > 0 ? 1 : 0;
    return result;
}

int SmtpClient::Login(const Str& user, const Str& password) {
    if (holdsForbiddenByte(user.view())) return refuseLineBreak("User name", user.view());
    if (holdsForbiddenByte(password.view())) {
        // Never shown, not even spelled out.
        status_ = holdsLineBreak(password.view()) ? "Password contains a line break" : "Password contains a NUL byte";
        return kRefusedLineBreak;
    }
    if (TlsMissing()) {
        status_ = "No login without TLS";
        return -1;
    }
    if (sasl.mechanism && *sasl.mechanism != sasl::Mechanism::Login) {
        return authenticate(*sasl.mechanism, user, SaslSecret(password));
    }
    SendCommand("AUTH LOGIN " + base64Word(user) + "\r\n");
    if (ReadReply() < 1) return -1;
    SendUnechoed(base64Word(password) + "\r\n");  // not even masked
    return ReadReply();
}

int SmtpClient::authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret) {
    const std::string name(sasl::NameOf(mechanism));
    if (!sasl::Available(mechanism)) {
        status_ = name + " is not available in this build";
        return -1;
    }
    if (holdsForbiddenByte(secret.view())) {
        status_ = "The token contains a line break or a NUL byte";
        return kRefusedLineBreak;
    }
    sasl::Exchange exchange(mechanism, user.str(), secret.str());
    const std::string command = "AUTH " + name;
    if (const std::optional<std::string> initial = exchange.InitialResponse()) {
        // RFC 4954's initial response, on the command line: one round trip less.
        exchange.InitialSent();
        SendCommand(command + " " + *initial + "\r\n", command.size() + 1);
    } else {
        SendCommand(command + "\r\n");
    }
    int result = ReadReply();
    for (int round = 0; lineRead_ && status_.starts_with("334") && IsConnected(); ++round) {
        std::string_view challenge = trimLeft(std::string_view(status_).substr(3));
        while (!challenge.empty() && ascii::isLineEnd(challenge.back())) challenge.remove_suffix(1);
        const std::optional<std::string> answer = round < kMaxSaslRounds ? exchange.Answer(challenge) : std::nullopt;
        if (!answer) {
            SendCommand("*\r\n");  // cancels the exchange (RFC 4954)
            ReadReply();
            status_ = "The server's " + name + " challenge makes no sense: login given up";
            return -1;
        }
        EchoCommand(std::string(kMask) + "\r\n");
        SendUnechoed(*answer + "\r\n");
        result = ReadReply();
    }
    return result;
}

int SmtpClient::Etrn(const Str& domain) {
    if (!etrnAnnounced) {
        status_ = "The server does not offer ETRN";
        return -1;
    }
    if (holdsForbiddenByte(domain.view())) return refuseLineBreak("Domain", domain.view());
    const IdnDomain converted = DomainToAscii(domain.view());
    if (!converted.ok) {
        status_ = "Invalid international domain name: " + shown(domain.view()) + " (" + converted.error + ")";
        return kRefusedDomain;
    }
    SendCommand("ETRN " + converted.domain + "\r\n");
    return ReadReply();
}

// ---- Transactions ---------------------------------------------------------------------------------

int SmtpClient::recipientCap() const { return recipientLimit < 1 ? INT_MAX : recipientLimit; }

int SmtpClient::startTransaction(const Str& envelope) {
    if (!firstTransaction) {
        // The server still holds the envelope of a transaction that did not end with its data.
        SendCommand("RSET\r\n");
        int result = ReadReply();
        if (result < 0) return result;
        firstTransaction = 1;
    }
    bodyParameter_ = extendedGreetingAccepted && eightBitMimeAnnounced && eightBit ? kBodyParameter : "";
    address_ = envelopeAddress(parseMailAddress(envelope.view()).address);
    SendCommand("MAIL FROM:<" + address_ + ">" + bodyParameter_ + utf8Parameter_ + "\r\n");
    firstTransaction = 0;
    return ReadReply();
}

int SmtpClient::sendRecipient(std::string_view address, bool withNotify) {
    address_ = envelopeAddress(address);
    notifyParameter_.clear();
    if (withNotify && extendedGreetingAccepted && dsnAnnounced && deliveryReceipt) {
        if (isAsciiText(address_)) {
            notifyParameter_ = std::string(kNotifyParameter) + xtext(address_);
        } else {
            notifyParameter_ = std::string(kUtf8NotifyParameter) + utf8Unitext(address_);
        }
    }
    SendCommand("RCPT TO:<" + address_ + ">" + notifyParameter_ + "\r\n");
    return ReadReply();
}

std::optional<int> SmtpClient::sendRecipientList(const std::vector<AddressEntry>& entries,
                                                 bool withNotify, bool repliesEnd, Pass& pass) {
    const int cap = recipientCap();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (pass.sent >= cap) {
            // Only a recipient left over is worth another pass ("a@b," leaves none).
            if (std::any_of(entry, entries.end(), [](const AddressEntry& e) { return e.deliverable; })) {
                pass.further = true;
            }
            return std::nullopt;
        }
        if (!entry->deliverable) continue;
        if (++pass.index <= pass.handled) continue;
        pass.last = sendRecipient(entry->address, withNotify);
        ++pass.sent;
        if (pass.last <= 0 && repliesEnd && !continuePastRejected) return pass.last;
    }
    return std::nullopt;
}

int SmtpClient::sendData() {
    SendCommand("DATA\r\n");
    return ReadReply();
}

// Whatever the server said to the end of the data, the transaction is over; only when no answer
// came at all is its state unknown (and the next transaction starts with RSET).
void SmtpClient::messageEnded() {
    if (lineRead_) firstTransaction = 1;
}

int SmtpClient::SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                            const char* body, std::uint32_t bodyLength, const Str& contentBase,
                            const Str& cc, const Str& bcc, const Str& errorsTo) {
    const Str& envelope = errorsTo.empty() ? from : errorsTo;
    if (int checked = checkAddresses(envelope, {&from, &to, &cc, &bcc}); checked < 0) return checked;
    const std::vector<AddressEntry> toEntries = parseAddressList(to.view());
    const std::vector<AddressEntry> ccEntries = parseAddressList(cc.view());
    const std::vector<AddressEntry> bccEntries = parseAddressList(bcc.view());
    std::vector<std::string> addresses{parseMailAddress(envelope.view()).address};
    for (const Str* text : {&from, &replyTo, &to, &cc, &bcc}) addAddresses(addresses, text->view());
    if (int chosen = chooseAddressForm(addresses); chosen < 0) return chosen;

    int handled = 0;  // recipients served by earlier passes
    for (;;) {
        Pass pass;
        pass.handled = handled;
        int result = startTransaction(envelope);
        if (result < 0) return result;
        pass.last = result;
        if (auto end = sendRecipientList(toEntries, true, true, pass)) return *end;
        if (auto end = sendRecipientList(ccEntries, true, true, pass)) return *end;
        sendRecipientList(bccEntries, false, false, pass);  // a Bcc reply never ends the send
        if (probe) return pass.last;

        result = sendData();
        if (result <= 0) return result;
        result = Sender::SendMessage(from, replyTo, to, subject, body, bodyLength, contentBase, cc, bcc, errorsTo);
        messageEnded();
        if (result <= 0 || !pass.further) return result;
        handled = pass.index;
    }
}

int SmtpClient::SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                                   const Str& subject, const char* body, std::uint32_t bodyLength,
                                   const Str& contentBase, const StrList& cc, const StrList& bcc,
                                   const Str& errorsTo) {
    const Str& envelope = errorsTo.empty() ? from : errorsTo;
    if (int checked = checkAddresses(envelope, {&to, &cc, &bcc}); checked < 0) return checked;
    if (holdsForbiddenByte(from.view())) return refuseLineBreak("Address", from.view());
    Queue<Str> work;
    for (const StrList* list : {&to, &cc, &bcc}) {
        for (const Str& recipient : *list) work.Push(recipient);
    }
    if (work.empty()) {
        status_ = "No recipients";
        return 0;  // nothing was sent
    }
    std::vector<std::string> addresses{parseMailAddress(envelope.view()).address};
    addAddresses(addresses, from.view());
    addAddresses(addresses, replyTo.view());
    for (const StrList* list : {&to, &cc, &bcc}) {
        for (const Str& value : *list) addAddresses(addresses, value.view());
    }
    if (int chosen = chooseAddressForm(addresses); chosen < 0) return chosen;

    const int cap = recipientCap();
    int result = 0;
    while (!work.empty()) {
        result = startTransaction(envelope);
        if (result < 0) return result;
        int last = result;
        Str recipient;
        for (int sent = 0; sent < cap && work.PopFirst(recipient); ++sent) {
            last = sendRecipient(parseMailAddress(recipient.view()).address, true);
            if (last <= 0 && !continuePastRejected) return last;
        }
        if (probe) return last;

        result = sendData();
        if (result <= 0) return result;
        result = Sender::SendMessageToLists(from, replyTo, to, subject, body, bodyLength, contentBase, cc, bcc, errorsTo);
        messageEnded();
        if (result <= 0) return result;
        SendCommand("RSET\r\n");
        result = ReadReply();
    }
    return result;
}
