// Client TLS on an existing connection: the one place where OpenSSL is used for a connection.
// StartClientTls takes the connection's transport, runs the handshake over it and puts a TLS
// transport in its place, so that every protocol above reads and writes as before. The server's
// certificate is verified by default (the system's store or a CA file, and the host name or IP
// address with OpenSSL's own check); a pinned SHA-256 fingerprint or "insecure" replace that.
//
// Built without OpenSSL, StartClientTls fails with TlsOutcome::error saying so.
#pragma once

#include <string>
#include <string_view>

#include "net/connection.h"
#include "net/tls_settings.h"

// What a handshake came to.
struct TlsOutcome {
    // One line saying why TLS could not be started (empty on success).
    std::string error;
    // The protocol and cipher of the session, for the verbose trace ("TLSv1.3 TLS_AES_256_GCM_SHA384").
    std::string session;
    // Whether the certificate was verified (chain and name, or the pinned fingerprint).
    bool verified = false;
    // Why it did not verify, when it was not required to (opportunistic TLS).
    std::string unverifiedReason;
};

// Whether this build can speak TLS at all.
bool TlsAvailable() noexcept;

// Starts client TLS on a connected Connection: 1, or kTlsFailed with outcome.error set and the
// connection closed. host is the name (or the IP address text) the certificate must be for; the
// handshake waits at most the connection's time-out for each step. Bytes already buffered by the
// connection would have come unprotected: with any buffered the start is refused.
int StartClientTls(Connection& connection, std::string_view host, const TlsSettings& settings,
                   TlsOutcome& outcome);

// The hex form of a fingerprint text without ':' and blanks, lower case; empty when it is no
// SHA-256 fingerprint (64 hex digits, an optional "sha256:" in front).
std::string NormalizedFingerprint(std::string_view text);
