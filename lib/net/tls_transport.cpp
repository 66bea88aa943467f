// Client TLS over OpenSSL 3. The TLS transport owns the connection's plain transport and moves
// the encrypted bytes through it with a BIO of its own, so the socket layer stays the only code
// that touches the socket. Reads and writes wait for the socket themselves (bounded by the
// connection's time-out) whenever OpenSSL needs more records than one receive brought: a TLS
// record that carries no data (a session ticket) must not make a caller's read block for ever.
//
// The records of one write are gathered and go out in one send (a 64 KiB block is four records:
// one system call instead of four); a Send returns only when they all went, so a command has
// always reached the server before its reply is awaited.
#include "net/tls_transport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "platform/net_errors.h"

namespace wsa = platform::wsa;

std::string NormalizedFingerprint(std::string_view text) {
    constexpr std::string_view kPrefix = "sha256:";
    if (ascii::startsWithNoCase(text, kPrefix)) text.remove_prefix(kPrefix.size());
    std::string hex;
    for (char c : text) {
        if (c == ':' || ascii::isBlank(c)) continue;
        if (ascii::hexValue(c) < 0) return "";
        hex += ascii::lower(c);
    }
    return hex.size() == 64 ? hex : "";
}

#ifdef ZELKOR_HAVE_OPENSSL

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// The newest error of OpenSSL's queue as text (the queue is emptied); fallback when there is none.
std::string openSslError(std::string_view fallback) {
    unsigned long code = 0, last = 0;
    while ((code = ERR_get_error()) != 0) last = code;
    if (last == 0) return std::string(fallback);
    char text[256];
    ERR_error_string_n(last, text, sizeof text);
    // "error:0A000086:SSL routines::certificate verify failed": the part after the last ':' reads best.
    std::string_view shown(text);
    if (std::size_t colon = shown.rfind(':'); colon != std::string_view::npos && colon + 1 < shown.size()) {
        shown.remove_prefix(colon + 1);
    }
    return std::string(shown);
}

// Why a certificate did not verify, in the words a user can act on.
std::string verifyReason(long result, std::string_view host) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the certificate is not valid yet";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return std::string("unknown issuer (") + X509_verify_cert_error_string(result) + ")";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "name mismatch: the certificate is not for " + std::string(host);
        default:
            return X509_verify_cert_error_string(result);
    }
}

// The SHA-256 of a certificate in lower-case hex.
std::string fingerprintOf(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(cert, EVP_sha256(), digest, &length)) return "";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

class TlsTransport final : public Transport {
public:
    TlsTransport(std::unique_ptr<Transport> inner, int timeoutSeconds)
        : inner_(std::move(inner)), timeout_(timeoutSeconds) {}
    ~TlsTransport() override { TlsTransport::Close(); }

    // Context, session and BIO; false with the reason in error.
    bool Prepare(std::string_view host, const TlsSettings& settings, std::string& error);
    // The handshake and the checks behind it: 1, or kTlsFailed with outcome.error.
    int Handshake(std::string_view host, const TlsSettings& settings, TlsOutcome& outcome);

    // Plain bytes taken by one Send at most: what is encrypted at a time and held until it went.
    static constexpr std::size_t kWriteBlock = 64 * 1024;

    int Receive(char* buffer, std::size_t size) override { return transfer(buffer, size, false); }
    int Peek(char* buffer, std::size_t size) override { return transfer(buffer, size, true); }
    int Send(const char* data, std::size_t length) override;
    int WaitReadable(int seconds, int microseconds) override {
        return Pending() > 0 ? 1 : inner_->WaitReadable(seconds, microseconds);
    }
    int WaitWritable(int seconds, int microseconds) override { return inner_->WaitWritable(seconds, microseconds); }
    std::size_t Pending() const override {
        return ssl_ ? static_cast<std::size_t>(std::max(SSL_pending(ssl_.get()), 0)) : 0;
    }
    int Close() override;
    int Descriptor() const override { return inner_ ? inner_->Descriptor() : -1; }

private:
    static BIO_METHOD* bioMethod();
    static int bioRead(BIO* bio, char* buffer, int size);
    static int bioWrite(BIO* bio, const char* data, int length);
    static long bioControl(BIO* bio, int command, long number, void* pointer);

    // One SSL read or peek, waiting for the socket while OpenSSL asks for more records.
    int transfer(char* buffer, std::size_t size, bool peek);
    // Waits as an SSL call asked (its SSL_get_error code): 1 to try again, else the result.
    int waitFor(int sslError);
    int failure(int sslError);
    // Sends the gathered records: 1 when all went, else the failure (-10035 without wait when the
    // socket takes nothing now, the time-out's code with wait).
    int flushOut(bool wait);

    std::unique_ptr<Transport> inner_;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
    int timeout_;
    int lastIoError_ = 0;  // the plain transport's last failure, for the caller
    std::string out_;        // encrypted records waiting to go out
    std::size_t outAt_ = 0;  // how much of out_ went already
};

BIO_METHOD* TlsTransport::bioMethod() {
    // One method for the process, made once and kept to the end.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zelkor transport");
        BIO_meth_set_read(m, &TlsTransport::bioRead);
        BIO_meth_set_write(m, &TlsTransport::bioWrite);
        BIO_meth_set_ctrl(m, &TlsTransport::bioControl);
        return m;
    }();
    return method;
}

int TlsTransport::bioRead(BIO* bio, char* buffer, int size) {
    auto* self = static_cast<TlsTransport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    // Only what is there: the waiting is done above OpenSSL, with the time-out.
    if (self->inner_->WaitReadable(0, 0) <= 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const int got = self->inner_->Receive(buffer, static_cast<std::size_t>(size));
    if (got > 0) return got;
    if (got == 0) return 0;  // the peer closed
    if (got == -wsa::kWouldBlock || got == -wsa::kInterrupted) {
        BIO_set_retry_read(bio);
        return -1;
    }
    self->lastIoError_ = got;
    return -1;
}

// Gathered, never refused: flushOut sends them (bounded by kWriteBlock and the handshake's
// few messages).
int TlsTransport::bioWrite(BIO* bio, const char* data, int length) {
    auto* self = static_cast<TlsTransport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (length <= 0) return 0;
    self->out_.append(data, static_cast<std::size_t>(length));
    return length;
}

int TlsTransport::flushOut(bool wait) {
    while (outAt_ < out_.size()) {
        const int sent = inner_->Send(out_.data() + outAt_, out_.size() - outAt_);
        if (sent > 0) {
            outAt_ += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && sent != -wsa::kWouldBlock && sent != -wsa::kInterrupted) return sent;
        if (!wait) return -wsa::kWouldBlock;
        const int ready = inner_->WaitWritable(timeout_, 0);
        if (ready == 0) return -wsa::kTimedOut;
        if (ready < 0) return ready;
    }
    out_.clear();
    outAt_ = 0;
    return 1;
}

long TlsTransport::bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;  // writes go out at once
}

bool TlsTransport::Prepare(std::string_view host, const TlsSettings& settings, std::string& error) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) {
        error = "TLS: " + openSslError("the TLS library could not be set up");
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    if (!settings.caFile.empty()) {
        if (SSL_CTX_load_verify_locations(ctx_.get(), settings.caFile.c_str(), nullptr) != 1) {
            error = "TLS: the CA file " + settings.caFile + " could not be read: " + openSslError("no certificates");
            return false;
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx_.get()) != 1) {
        error = "TLS: the system's certificate store could not be read: " + openSslError("unknown error");
        return false;
    }
    if (!settings.certificate.empty()) {
        const std::string& path = settings.certificate;
        if (SSL_CTX_use_certificate_chain_file(ctx_.get(), path.c_str()) != 1) {
            error = "TLS: the client certificate " + path + " could not be read: " + openSslError("no certificate");
            return false;
        }
        // The key in the same file, else beside it: "client.pem" with "client.key" or "client.pem.key".
        bool keyRead = SSL_CTX_use_PrivateKey_file(ctx_.get(), path.c_str(), SSL_FILETYPE_PEM) == 1;
        if (!keyRead) {
            ERR_clear_error();
            std::string beside = path;
            const std::size_t dot = beside.rfind('.');
            const std::size_t slash = beside.find_last_of("/\\");
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) beside.erase(dot);
            for (const std::string& keyPath : {beside + ".key", path + ".key"}) {
                if (SSL_CTX_use_PrivateKey_file(ctx_.get(), keyPath.c_str(), SSL_FILETYPE_PEM) == 1) {
                    keyRead = true;
                    break;
                }
                ERR_clear_error();
            }
        }
        if (!keyRead || SSL_CTX_check_private_key(ctx_.get()) != 1) {
            error = "TLS: no private key for the client certificate " + path +
                    " (in the same file or in a .key file beside it)";
            ERR_clear_error();
            return false;
        }
    }
    const bool verify = settings.mode != TlsSettings::Mode::Opportunistic && !settings.insecure &&
                        settings.fingerprint.empty();
    SSL_CTX_set_verify(ctx_.get(), verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_) {
        error = "TLS: " + openSslError("no TLS session could be made");
        return false;
    }
    // The name check is OpenSSL's own (wildcards, IP addresses, subjectAltName before CN); an IP
    // address text is checked as an address, a name also goes out as the server name (SNI).
    const std::string hostText(host);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, hostText.c_str()) != 1) {
        ERR_clear_error();
        if (X509_VERIFY_PARAM_set1_host(param, hostText.c_str(), hostText.size()) != 1 ||
            SSL_set_tlsext_host_name(ssl_.get(), hostText.c_str()) != 1) {
            error = "TLS: the host name " + hostText + " cannot be checked";
            ERR_clear_error();
            return false;
        }
    }
    BIO* bio = BIO_new(bioMethod());
    if (!bio) {
        error = "TLS: " + openSslError("no TLS transport could be made");
        return false;
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_.get(), bio, bio);  // the session owns it now
    return true;
}

int TlsTransport::waitFor(int sslError) {
    // What OpenSSL wrote on the way (the handshake's messages) goes before any wait for an answer.
    if (const int flushed = flushOut(true); flushed != 1) return flushed;
    int ready = 0;
    if (sslError == SSL_ERROR_WANT_READ) ready = inner_->WaitReadable(timeout_, 0);
    else if (sslError == SSL_ERROR_WANT_WRITE) ready = inner_->WaitWritable(timeout_, 0);
    else return failure(sslError);
    if (ready > 0) return 1;
    return ready == 0 ? -wsa::kTimedOut : ready;
}

int TlsTransport::failure(int sslError) {
    if (sslError == SSL_ERROR_ZERO_RETURN) return 0;  // close_notify: an orderly end
    if (lastIoError_ != 0) return std::exchange(lastIoError_, 0);
    ERR_clear_error();
    // A peer that closed without close_notify looks like the end of the data, as on a plain socket.
    if (sslError == SSL_ERROR_SYSCALL) return 0;
    return -wsa::kConnectionAborted;
}

int TlsTransport::Handshake(std::string_view host, const TlsSettings& settings, TlsOutcome& outcome) {
    for (;;) {
        ERR_clear_error();
        const int done = SSL_connect(ssl_.get());
        if (done == 1) {
            if (flushOut(true) != 1) {
                outcome.error = "TLS: the connection failed during the handshake";
                return kTlsFailed;
            }
            break;
        }
        const int sslError = SSL_get_error(ssl_.get(), done);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            const int waited = waitFor(sslError);
            if (waited == 1) continue;
            outcome.error = waited == -wsa::kTimedOut ? "TLS: the server did not complete the handshake in time"
                                                      : "TLS: the connection failed during the handshake";
            return kTlsFailed;
        }
        const long verified = SSL_get_verify_result(ssl_.get());
        if (verified != X509_V_OK && SSL_get_verify_mode(ssl_.get()) != SSL_VERIFY_NONE) {
            ERR_clear_error();
            outcome.error = "TLS: the certificate of " + std::string(host) + " is not accepted: " +
                            verifyReason(verified, host);
        } else if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            outcome.error = "TLS: the server closed the connection during the handshake";
        } else {
            outcome.error = "TLS: the handshake with " + std::string(host) + " failed: " + openSslError("unknown error");
        }
        lastIoError_ = 0;
        return kTlsFailed;
    }
    outcome.session = std::string(SSL_get_version(ssl_.get())) + " " + SSL_get_cipher_name(ssl_.get());
    const std::unique_ptr<X509, X509Free> peer(SSL_get1_peer_certificate(ssl_.get()));
    if (!settings.fingerprint.empty()) {
        const std::string wanted = NormalizedFingerprint(settings.fingerprint);
        const std::string got = peer ? fingerprintOf(peer.get()) : "";
        if (wanted.empty() || got != wanted) {
            outcome.error = "TLS: the certificate of " + std::string(host) +
                            " does not match the fingerprint given (its SHA-256 is " + (got.empty() ? "unknown" : got) + ")";
            return kTlsFailed;
        }
        outcome.verified = true;
        return 1;
    }
    const long verified = SSL_get_verify_result(ssl_.get());
    outcome.verified = peer && verified == X509_V_OK && !settings.insecure;
    if (!outcome.verified) {
        outcome.unverifiedReason = settings.insecure ? "not checked (insecure)"
                                   : !peer           ? "the server showed no certificate"
                                                     : verifyReason(verified, host);
    }
    return 1;
}

int TlsTransport::transfer(char* buffer, std::size_t size, bool peek) {
    if (!ssl_) return -wsa::kNotSocket;
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int ok = peek ? SSL_peek_ex(ssl_.get(), buffer, size, &got) : SSL_read_ex(ssl_.get(), buffer, size, &got);
        if (ok == 1) return static_cast<int>(got);
        const int sslError = SSL_get_error(ssl_.get(), 0);
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) return failure(sslError);
        const int waited = waitFor(sslError);
        if (waited != 1) return waited;
    }
}

int TlsTransport::Send(const char* data, std::size_t length) {
    if (!ssl_) return -wsa::kNotSocket;
    if (const int flushed = flushOut(true); flushed != 1) return flushed;
    ERR_clear_error();
    std::size_t sent = 0;
    if (SSL_write_ex(ssl_.get(), data, std::min(length, kWriteBlock), &sent) == 1) {
        // Encrypted is as good as gone only once it went: the records leave before Send returns.
        const int flushed = flushOut(true);
        return flushed == 1 ? static_cast<int>(sent) : flushed;
    }
    const int sslError = SSL_get_error(ssl_.get(), 0);
    if (sslError == SSL_ERROR_WANT_READ) {
        // The session wants to read first (a renegotiation): once there is something to read,
        // the connection offers the block again.
        const int waited = waitFor(sslError);
        return waited == 1 ? -wsa::kWouldBlock : waited;
    }
    const int failed = failure(sslError);
    return failed == 0 ? -wsa::kConnectionReset : failed;
}

int TlsTransport::Close() {
    if (ssl_) {
        // One close_notify, without waiting for the server's: the socket closes right behind it.
        ERR_clear_error();
        if (inner_ && SSL_is_init_finished(ssl_.get())) {
            SSL_shutdown(ssl_.get());
            flushOut(false);
        }
        ERR_clear_error();
        ssl_.reset();
    }
    ctx_.reset();
    if (inner_) {
        inner_->Close();
        inner_.reset();
    }
    return 1;
}

}  // namespace

bool TlsAvailable() noexcept { return true; }

int StartClientTls(Connection& connection, std::string_view host, const TlsSettings& settings,
                   TlsOutcome& outcome) {
    outcome = TlsOutcome{};
    if (!connection.IsConnected()) {
        outcome.error = "TLS: not connected";
        return kTlsFailed;
    }
    if (connection.BufferedCount() != 0) {
        // They came before the handshake, unprotected: taking them for protected data would let
        // anyone on the path put words in the server's mouth.
        outcome.error = "TLS: the server sent data before the handshake";
        connection.Close();
        return kTlsFailed;
    }
    std::unique_ptr<Transport> plain = connection.TakeTransport();
    if (!plain) {
        outcome.error = "TLS: not connected";
        connection.Close();
        return kTlsFailed;
    }
    auto tls = std::make_unique<TlsTransport>(std::move(plain), connection.timeout);
    if (!tls->Prepare(host, settings, outcome.error) || tls->Handshake(host, settings, outcome) != 1) {
        tls.reset();         // closes the socket underneath
        connection.Close();  // marks the connection closed
        return kTlsFailed;
    }
    connection.AttachTransport(std::move(tls));
    return 1;
}

#else  // no OpenSSL in this build

bool TlsAvailable() noexcept { return false; }

int StartClientTls(Connection& connection, std::string_view, const TlsSettings&, TlsOutcome& outcome) {
    outcome = TlsOutcome{};
    outcome.error = "TLS is not available in this build";
    connection.Close();
    return kTlsFailed;
}

#endif
