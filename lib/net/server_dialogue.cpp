/*
 * Does the protocol-independent work of a line dialogue on top of the connection's buffered
 * reading and sending. A command passes BeforeCommand, then the echo, then Send; a reply comes in
 * pieces through ReadLine, and readRest takes over when the first piece holds no line end. Connect
 * and StartTlsNow both lead to startTls, the one place that sets encrypted_ to true, while
 * tlsFailure_ keeps the reason of a failure until the next Connect clears it. lineRead_ links the
 * reader to SkipFirewallLines, which goes on only while it is true.
 */
#include "net/server_dialogue.h"

#include <algorithm>

#include "base/echo.h"
#include "net/tls_transport.h"

namespace {

// A piece that does not end in the terminator is taken as cut off, with more of its line still to
// come.
bool endsLine(std::string_view piece) { return !piece.empty() && piece.back() == '\n'; }

}  // namespace

ServerDialogue::ServerDialogue() : TcpClient(0, '\n') { timeout = kTimeoutSeconds; }

ServerDialogue::~ServerDialogue() = default;

// ---- commands ----

std::string ServerDialogue::MaskedEcho(std::string_view command, std::size_t maskFrom) {
    // kNoSecret is the largest size_t, so a command without a secret leaves here whatever its
    // length.
    if (maskFrom >= command.size()) return std::string(command);
    // The secret runs to the line end, which the echo keeps.
    std::size_t end = command.size();
    while (end > maskFrom && (command[end - 1] == '\n' || command[end - 1] == '\r')) --end;
    // "PASS abc\r\n" with maskFrom 5 has end at 8 and gives "PASS ****\r\n"; the mask has a fixed
    // length, so the echo does not tell how long the secret is.
    std::string shown(command.substr(0, maskFrom));
    shown += kMask;
    shown += command.substr(end);
    return shown;
}

void ServerDialogue::BeforeCommand() {}

void ServerDialogue::EchoCommand(std::string_view command, std::size_t maskFrom) const {
    if (Echoing()) echoText(MaskedEcho(command, maskFrom));
}

int ServerDialogue::SendCommand(std::string_view command, std::size_t maskFrom) {
    BeforeCommand();
    EchoCommand(command, maskFrom);
    return Send(command.data(), static_cast<int>(command.size()));
}

int ServerDialogue::SendUnechoed(std::string_view command) {
    BeforeCommand();
    return Send(command.data(), static_cast<int>(command.size()));
}

// ---- TLS ----

int ServerDialogue::Connect(const Str& host, const Str& service) {
    // Cleared before the attempt, so that a failed connect does not leave the state of the
    // connection before it.
    encrypted_ = false;
    tlsFailure_.clear();
    const int connected = TcpClient::Connect(host, service);
    // The STARTTLS modes return here still unencrypted: their handshake waits until the protocol
    // has asked for it.
    if (connected <= 0 || tls.mode != TlsSettings::Mode::Implicit) return connected;
    return startTls();
}

int ServerDialogue::startTls() {
    TlsOutcome outcome;
    // On failure StartClientTls has closed the connection itself, so no Close is needed here.
    if (StartClientTls(*this, Host().view(), tls, outcome) != 1) {
        tlsFailure_ = outcome.error;
        if (Echoing()) echoText(tlsFailure_ + "\n");
        return kTlsFailed;
    }
    encrypted_ = true;
    if (Echoing()) {
        std::string line = "TLS: the session is encrypted (" + outcome.session + "), ";
        line += outcome.verified ? "the certificate verified" : "the certificate not verified: " + outcome.unverifiedReason;
        echoText(line + "\n");
    }
    return 1;
}

int ServerDialogue::StartTlsNow() {
    // Whatever came behind the answer was sent in plain text, before the handshake: anyone on
    // the path could have put it there, so it is never read as the server's.
    const int dropped = DiscardBuffered();
    if (dropped > 0 && Echoing()) {
        echoText("TLS: " + std::to_string(dropped) + " bytes sent before the handshake were dropped\n");
    }
    // The buffer must be empty by now: StartClientTls refuses a connection that still holds
    // buffered bytes.
    return startTls();
}

int ServerDialogue::RefuseWithoutTls(std::string why) {
    tlsFailure_ = std::move(why);
    if (Echoing()) echoText(tlsFailure_ + "\n");
    Close();
    return kTlsFailed;
}

void ServerDialogue::NotePlainSession(std::string_view why) const {
    if (Echoing()) echoText("TLS: the session is not encrypted (" + std::string(why) + ")\n");
}

// ---- before the greeting ----

int ServerDialogue::SendFirewallText() {
    if (firewallText.empty()) return 0;
    // Goes straight to Send, past BeforeCommand and the echo; SendFirewallCommand has both through
    // SendCommand.
    return Send(firewallText.text(), static_cast<int>(firewallText.length()));
}

int ServerDialogue::SendFirewallCommand() {
    if (firewallText.empty()) return 0;
    std::string line(firewallText.view());
    line += "\r\n";
    return SendCommand(line);
}

int ServerDialogue::SkipFirewallLines(int result, int maxLines, const std::function<int()>& readReply) {
    // A result of 0 can also mean that no line came. lineRead_ tells the two apart, so a closed
    // peer ends the loop instead of being read again up to maxLines times.
    for (int skipped = 0; result == 0 && lineRead_ && !firewallText.empty() && skipped < maxLines; ++skipped) {
        result = readReply();
    }
    return result;
}

// ---- replies ----

bool ServerDialogue::WaitForReply(int waits) {
    if (!IsConnected()) return true;
    for (int wait = 0; wait < waits; ++wait) {
        if (WaitReadable(1, 0) != 0) return true;  // input, or an error the reader reports
    }
    return false;
}

char* ServerDialogue::pieceBuffer(int size) {
    if (piece_.size() < static_cast<std::size_t>(size)) piece_.resize(static_cast<std::size_t>(size));
    return piece_.data();
}

int ServerDialogue::ReadReplyLine(std::string& line, const LineRule& rule) {
    // Reset before the first possible return, so a time-out cannot pass off the previous reply as
    // this one.
    lineRead_ = false;
    line.clear();
    if (rule.waits && !WaitForReply(*rule.waits)) return -1;
    char* piece = pieceBuffer(rule.pieceBytes);
    const int got = ReadLine(piece, rule.pieceBytes);
    if (got <= 0) return got;
    // Copied out at once, because readRest reads the next pieces into the same buffer.
    line.assign(piece, static_cast<std::size_t>(got));
    lineRead_ = true;
    if (rule.echoPieces && Echoing()) echoPeerText(line);
    if (endsLine(line)) return got;
    return readRest(line, rule, got);
}

// An overlong line: what fits stays, the rest is read and dropped, so that it never counts as
// the next line; with keptEndBytes its last bytes come behind what stayed.
int ServerDialogue::readRest(std::string& line, const LineRule& rule, int firstResult) {
    std::string end;
    bool dropping = false;
    for (int dropped = 0;;) {
        if (rule.maxDroppedPieces > 0 && dropped >= rule.maxDroppedPieces) {
            if (!rule.restMustEnd) return firstResult;
            lineRead_ = false;
            Close();
            return -1;
        }
        const bool waited = !rule.waits || WaitForReply(*rule.waits);
        char* buffer = pieceBuffer(rule.pieceBytes);
        const int more = waited ? ReadLine(buffer, rule.pieceBytes) : -1;
        if (more <= 0) {
            if (!rule.restMustEnd) return firstResult;
            lineRead_ = false;
            return more;
        }
        const std::string_view piece(buffer, static_cast<std::size_t>(more));
        if (rule.echoPieces && Echoing()) echoPeerText(piece);
        // With keptBytes 10 and 4 bytes in line, a piece of 5 is kept (9) and a second one is
        // dropped (14). From then on even a piece of 1 byte is dropped, so the kept start has no
        // gaps.
        if (!dropping && line.size() + piece.size() <= rule.keptBytes) {
            line += piece;
        } else {
            dropping = true;
            ++dropped;
            if (rule.keptEndBytes > 0) {
                end += piece;
                // A sliding tail across pieces: with keptEndBytes 4, "abcd" and then "ef" make 6
                // bytes, the first 2 go and "cdef" stays.
                if (end.size() > rule.keptEndBytes) end.erase(0, end.size() - rule.keptEndBytes);
            }
        }
        if (endsLine(piece)) break;
    }
    // Reached only when the line end came; the returns above leave line without the tail. The
    // result stays the count of the first piece, so the full length is line.size().
    line += end;
    return firstResult;
}
