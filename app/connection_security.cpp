/*
 * Works out the TLS and SASL settings of a run and puts them into the SMTP, NNTP, IMAP upload,
 * POP3 and IMAP objects. prepareConnectionSecurity makes its checks and resolves the token first,
 * and touches the objects only when nothing has failed, so a refused run leaves them as they were.
 * It belongs before the connections are made, since it does no more than assign members of those
 * objects.
 */
#include "connection_security.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "metered_senders.h"
#include "net/sasl.h"
#include "net/server_dialogue.h"
#include "net/tls_settings.h"
#include "net/tls_transport.h"
#include "output.h"
#include "platform/process.h"
#include "protocol_objects.h"
#include "receive/imap_client.h"
#include "receive/pop3_client.h"
#include "run_settings.h"

namespace {

// A token is a few kilobytes at most; a file or an output far larger is no token.
constexpr std::size_t kTokenMax = 64 * 1024;

// Lets unique_ptr close the file on each way out of fileText, including the early return for an
// oversized file.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The first line of a text, without its line end and surrounding blanks.
std::string firstLine(std::string_view text) {
    text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> fileText(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string text;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        text.append(block, got);
        // Checked after each block, so a huge or endless file is given up once it passes 65,536
        // bytes instead of filling memory. The caller gets the same empty result as for a file
        // that cannot be opened.
        if (text.size() > kTokenMax) return std::nullopt;
    }
    return text;
}

void applyTo(ServerDialogue& dialogue, const TlsSettings& tls, const SaslSettings& sasl) {
    dialogue.tls = tls;
    dialogue.sasl = sasl;
}

}  // namespace

TlsSettings tlsSettingsFor(const RunSettings& s, bool directDelivery) {
    TlsSettings tls;
    // Implicit TLS wins when both flags are set. directDelivery counts only when neither is, so an
    // explicit choice is not weakened to Opportunistic.
    if (s.implicitTls) tls.mode = TlsSettings::Mode::Implicit;
    else if (s.startTls) tls.mode = TlsSettings::Mode::StartTls;
    // Exchangers among themselves: encrypted when offered, the certificate not required to
    // verify, as mail servers deliver to each other (and plain in a build without TLS).
    else if (directDelivery && TlsAvailable()) tls.mode = TlsSettings::Mode::Opportunistic;
    tls.caFile = s.caFile.str();
    tls.fingerprint = s.fingerprint.str();
    tls.insecure = s.insecure != 0;
    tls.certificate = s.certificate.str();
    return tls;
}

// The first character picks the source: "@" a file, "|" a command, anything else the text itself.
// Only file and command results are cut to a trimmed first line; a direct value comes back
// unchanged.
std::optional<std::string> resolveToken(const Str& value, std::string& error) {
    const std::string_view text = value.view();
    if (text.starts_with("@")) {
        const std::string path(text.substr(1));
        const std::optional<std::string> content = fileText(path);
        if (!content) {
            error = "The token file " + path + " could not be read";
            return std::nullopt;
        }
        std::string token = firstLine(*content);
        // A file that starts with a blank line fails here even if a token follows further down.
        if (token.empty()) error = "The token file " + path + " holds no token";
        return token.empty() ? std::nullopt : std::optional<std::string>(token);
    }
    if (text.starts_with("|")) {
        const std::string command(text.substr(1));
        const std::optional<std::string> output = commandOutput(command, kTokenMax);
        std::string token = output ? firstLine(*output) : std::string();
        // A command without a result and one whose first line is blank are treated alike.
        if (token.empty()) {
            error = "The token command gave no token: " + command;
            return std::nullopt;
        }
        return token;
    }
    return std::string(text);
}

bool prepareConnectionSecurity(const RunSettings& s) {
    SaslSettings sasl;
    if (!s.saslMechanism.empty()) {
        sasl.mechanism = sasl::MechanismNamed(s.saslMechanism.view());
        if (!sasl.mechanism) {
            errLine("Unknown SASL mechanism: " + s.saslMechanism.str() + " (PLAIN, LOGIN, CRAM-MD5 or XOAUTH2)");
            return false;
        }
        if (!sasl::Available(*sasl.mechanism)) {
            errLine(std::string(sasl::NameOf(*sasl.mechanism)) + " is not available in this build");
            return false;
        }
    }
    if (!s.token.empty()) {
        std::string error;
        std::optional<std::string> token = resolveToken(s.token, error);
        if (!token) {
            errLine(error);
            return false;
        }
        sasl.token = std::move(*token);
    }
    const bool wantsTls = s.implicitTls || s.startTls;
    if (wantsTls && !TlsAvailable()) {
        errLine("TLS is not available in this build");
        return false;
    }
    // An empty result is how NormalizedFingerprint marks text that is no fingerprint; the check
    // applies even when no TLS was asked for.
    if (!s.fingerprint.empty() && NormalizedFingerprint(s.fingerprint.view()).empty()) {
        errLine("The fingerprint is no SHA-256 fingerprint (64 hex digits): " + s.fingerprint.str());
        return false;
    }
    // Warns and goes on. Without implicit TLS or STARTTLS nothing is printed, though
    // tlsSettingsFor still copies the flag.
    if (s.insecure && wantsTls) {
        errLine("WARNING: -insecure: the server's certificate is not verified, anyone on the path can read and change the session");
    }
    const TlsSettings tls = tlsSettingsFor(s, false);
    // Only SMTP can get the direct delivery settings, and only in mxMode: with neither TLS flag
    // set it then uses Opportunistic where TLS is available, while the other objects keep the
    // default mode.
    applyTo(smtpObject(), s.mxMode ? tlsSettingsFor(s, true) : tls, sasl);
    applyTo(nntpObject(), tls, sasl);
    applyTo(imapUploadObject(), tls, sasl);
    applyTo(pop3Object(), tls, sasl);
    applyTo(imapObject(), tls, sasl);
    return true;
}

void reportTlsFailure(const ServerDialogue& dialogue) {
    if (!dialogue.TlsFailure().empty()) errLine(dialogue.TlsFailure());
}
