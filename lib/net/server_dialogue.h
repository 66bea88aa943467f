// ServerDialogue: what every client of a line protocol does around its commands and replies,
// written once between the connection and the protocols (SMTP, NNTP and IMAP upload on the
// sending side, POP3 and IMAP on the receiving side): the echo of commands with a secret part
// masked, the firewall text sent before the greeting, the skipping of what a firewall says
// before the server's greeting, the wait for a reply, and the bounded reader of reply lines
// that keeps the start of an overlong line and reads the rest away, so that the rest can never
// pass for the next reply. Each protocol supplies its commands and what ends its replies.
//
// TLS is started here too: right after connecting (implicit TLS), or when a protocol's STARTTLS
// (STLS) was answered positively. What the server sent behind that answer is dropped before the
// handshake, and a protocol asks for the capabilities again over TLS. Where TLS is required and
// cannot be had, the connection ends before any login.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "net/sasl.h"
#include "net/tcp_client.h"
#include "net/tls_settings.h"

class ServerDialogue : public TcpClient {
public:
    // The connection time-out every dialogue starts with, in seconds.
    static constexpr std::int32_t kTimeoutSeconds = 300;
    // Pieces of an overlong reply line's rest that are read and dropped before the line counts as
    // endless: a server that never ends a line cannot keep the client reading for ever.
    static constexpr int kMaxDroppedPieces = 64;
    // What the echo shows in place of a secret.
    static constexpr std::string_view kMask = "****";
    // A command without a secret: the echo shows all of it.
    static constexpr std::size_t kNoSecret = std::string_view::npos;

    ServerDialogue();
    ~ServerDialogue() override;

    // Commands sent and replies received are echoed to standard output when above 0 (the
    // protocols show more at higher levels).
    std::int32_t verbose = 0;
    // Sent right after each connection is made, before the greeting is read (an application
    // firewall in the path); empty for none.
    Str firewallText{""};

    // How the connections are protected; the owner sets it before Open.
    TlsSettings tls;
    // The SASL mechanism asked for (none: the protocol's own login) and its bearer token.
    SaslSettings sasl;

    // Connects, and with implicit TLS runs the handshake at once: 1, a negated socket code, or
    // kTlsFailed (closed, TlsFailure says why).
    int Connect(const Str& host, const Str& service) override;
    // Whether the current connection is encrypted.
    bool Encrypted() const noexcept { return encrypted_; }
    // Why TLS could not be had on the last connection (one line), or empty.
    const std::string& TlsFailure() const noexcept { return tlsFailure_; }

    // The echo of a command: as it is, or with the part from maskFrom up to its line end shown as
    // kMask (the line end stays).
    static std::string MaskedEcho(std::string_view command, std::size_t maskFrom);

protected:
    // How a protocol reads its reply lines.
    struct LineRule {
        // The most bytes one ReadLine hands over; a line's first piece is always kept.
        int pieceBytes = 1;
        // Bytes kept from the start of a line; pieces beyond them are read and dropped.
        std::size_t keptBytes = 1;
        // Bytes of the end of a dropped rest kept behind the start (an IMAP literal announced at
        // the end of an overlong line is still seen); 0 for none.
        std::size_t keptEndBytes = 0;
        // Dropped pieces after which the line counts as endless; 0 counts none (the caller's
        // limits on an answer end it).
        int maxDroppedPieces = kMaxDroppedPieces;
        // One-second waits for each piece before it counts as missing; none without.
        std::optional<int> waits;
        // Every piece is echoed as it comes (else the caller echoes what it keeps).
        bool echoPieces = false;
        // A rest that fails to come (closed, time-out, error) fails the line with that result,
        // and an endless one closes the connection and fails it with -1; otherwise the kept start
        // stands whatever became of the rest.
        bool restMustEnd = false;
    };

    // Whether commands and replies are echoed (verbose above 0).
    bool Echoing() const noexcept { return verbose > 0; }

    // Sends a command (with its line end) as it is, echoed first when Echoing, masked from
    // maskFrom. BeforeCommand runs before anything else. The Send result.
    int SendCommand(std::string_view command, std::size_t maskFrom = kNoSecret);
    // Sends a command that the echo does not show at all: a secret with no echo, or a piece of a
    // command whose whole echo was written before (EchoCommand). BeforeCommand runs first.
    int SendUnechoed(std::string_view command);
    // The echo of a command when Echoing, masked from maskFrom.
    void EchoCommand(std::string_view command, std::size_t maskFrom = kNoSecret) const;
    // What each command is preceded by: content still gathered goes out first, or a new answer
    // starts its limits. Nothing by default.
    virtual void BeforeCommand();

    // The firewall text, when there is one, as it is (it carries its own line ends) and unechoed.
    // The Send result, or 0 when there is none.
    int SendFirewallText();
    // The firewall text, when there is one, as a command line of its own: CR LF added, echoed as
    // a command. The Send result, or 0 when there is none.
    int SendFirewallCommand();
    // Reads past the lines an application firewall says before the server's greeting: while the
    // last reply was no reply at all (result 0) although a line came, and a firewall text is set,
    // readReply reads the next one, at most maxLines times. The result of the last reply read.
    int SkipFirewallLines(int result, int maxLines, const std::function<int()>& readReply);

    // Waits up to waits one-second waits for input: true when some is there (or an error, or the
    // object is not connected: the reader then answers at once); false when nothing came.
    bool WaitForReply(int waits);

    // One reply line into line by the rule: the result of the ReadLine of its first piece, or a
    // failure of the rest as the rule says (line then holds what came). Without a first piece
    // (closed, time-out, a failed read) line is empty and the result is 0 or below.
    int ReadReplyLine(std::string& line, const LineRule& rule);

    // Whether the last reply line read came (not a time-out, a closed peer or a read failure; with
    // restMustEnd, its rest came too). Protocols that read otherwise keep it up to date.
    bool lineRead_ = false;

    // Whether the protocol is to ask for STARTTLS after the greeting (required or opportunistic),
    // and whether it must have it.
    bool WantsStartTls() const noexcept { return tls.WantsStartTls() && !encrypted_; }
    bool RequiresTls() const noexcept { return tls.mode == TlsSettings::Mode::StartTls; }
    // The server answered STARTTLS positively: what it sent behind the answer is dropped, the
    // handshake runs. 1, or kTlsFailed with the connection closed.
    int StartTlsNow();
    // TLS was required and the server does not give it: the connection ends before any login.
    // kTlsFailed, with why as TlsFailure.
    int RefuseWithoutTls(std::string why);
    // Opportunistic TLS that did not happen: the trace says the session stays in plain text.
    void NotePlainSession(std::string_view why) const;
    // TLS was asked for and this connection has none: no credential may go out on it.
    bool TlsMissing() const noexcept {
        return tls.WantsTls() && tls.mode != TlsSettings::Mode::Opportunistic && !encrypted_;
    }
    // The secret of a SASL login: the bearer token for XOAUTH2 when one was given, else the password.
    Str SaslSecret(const Str& password) const {
        return sasl.mechanism == sasl::Mechanism::XOAuth2 && !sasl.token.empty() ? Str(sasl.token) : password;
    }

private:
    int startTls();

    // The rest of an overlong line, after its first piece.
    int readRest(std::string& line, const LineRule& rule, int firstResult);
    // The scratch buffer of one piece, at least size bytes.
    char* pieceBuffer(int size);

    std::vector<char> piece_;
    bool encrypted_ = false;
    std::string tlsFailure_;
};
