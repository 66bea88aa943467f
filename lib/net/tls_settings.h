// TlsSettings: how a connection is to be protected, filled by the front end for each protocol
// object (and by any client that starts TLS on a Connection of its own). Only texts and flags:
// the library that does the work is behind tls_transport.h.
#pragma once

#include <string>

// The result of a connection that could not have the TLS it needed: it is closed, and a line
// says why (ServerDialogue::TlsFailure, TlsOutcome::error). Far from every socket code.
inline constexpr int kTlsFailed = -12001;

struct TlsSettings {
    enum class Mode {
        Plain,          // no TLS
        Implicit,       // TLS right after the connection is made (the SSL ports)
        StartTls,       // STARTTLS, STLS: required; no login or mail without it
        Opportunistic,  // STARTTLS when offered, the certificate not required to verify
    };
    Mode mode = Mode::Plain;
    // PEM file of the authorities to trust instead of the system's store; empty for the store.
    std::string caFile;
    // SHA-256 of the server's certificate (hex, with or without ':'), accepted instead of a
    // chain and a name that verify; empty for none.
    std::string fingerprint;
    // The certificate is not verified at all.
    bool insecure = false;
    // PEM file of a client certificate shown during the handshake; its key is in the same file
    // or beside it (the same name ending in ".key"). Empty for none.
    std::string certificate;

    bool WantsTls() const noexcept { return mode != Mode::Plain; }
    bool WantsStartTls() const noexcept { return mode == Mode::StartTls || mode == Mode::Opportunistic; }
};
