// Pop3Client: the Mailbox for POP3 servers (RFC 1939). It reads the greeting (skipping the lines
// of an application firewall), logs in with USER and PASS, learns the message count (STAT) and
// each message's size (LIST), retrieves a whole message (RETR) or its headers (TOP n 1) through
// the MIME parser, deletes (DELE) and says QUIT. One command at a time, no pipelining, no UIDL.
// With TLS asked for it says STLS after the greeting (CAPA again over TLS); with a SASL mechanism
// set it logs in with AUTH instead of USER and PASS.
//
// Results: above 0 success, 0 a line that is neither "+" nor "-" (or a closed connection), -1 a
// "-ERR" answer, a time-out or not connected, kRefusedLineBreak for a user or password holding
// CR, LF or NUL (nothing is sent; LastResponse says which value), other negative values socket
// errors. The last status line stays in the response buffer for LastResponse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "receive/mailbox.h"

class Pop3Client : public Mailbox {
public:
    // A user name or password would have ended its command line early: it never reaches the wire.
    static constexpr int kRefusedLineBreak = -2;
    // Lines an application firewall may send before the server's greeting.
    static constexpr int kMaxFirewallLines = 100;
    // LIST answer lines beyond the STAT count: a server that never ends its answer cannot keep
    // the client reading (or counting) for ever.
    static constexpr int kMaxExtraListLines = 1000;
    // The size table is allocated from the STAT count; a larger count is cut to this many
    // messages (4 MB of table), so a hostile answer cannot demand gigabytes.
    static constexpr std::int32_t kMaxMessages = 1'000'000;

    Pop3Client();
    ~Pop3Client() override;

    int Disconnect() override;
    int Open(const Str& host, const Str& port, const Str& certificate, int connectLevel) override;
    int Login(const Str& user, const Str& password) override;
    int MessageCount() override;
    int DeleteMessage(int n) override;
    int Retrieve(int n) override;
    int MessageSize(int n) override;
    int ReadStatus() override;

private:
    // Challenges answered in one AUTH exchange before the client gives up.
    static constexpr int kMaxSaslRounds = 8;

    // STLS after the greeting (its status), then CAPA over TLS: the greeting's status, or the
    // failure (kTlsFailed when TLS was required and not had).
    int negotiateTls(int greeting);
    int userAndPassword(const Str& user, const Str& password);
    int authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret);
    bool isChallenge() const;
    // One whole line into the response buffer: its first kResponseBufferSize - 1 bytes are kept,
    // the rest is read and dropped, so that it is never taken as the next status. The ReadLine
    // result of its first piece, or of a failed read of the rest; -1 (and the connection closed)
    // when the rest does not end within kMaxDroppedPieces pieces.
    int readResponseLine();
    int refuse(const char* what);

    std::vector<std::int32_t> sizes_;  // LIST sizes by message number - 1; 0 when not listed
};
