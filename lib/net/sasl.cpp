/*
 * Builds the client's side of a SASL login for LOGIN, PLAIN, CRAM-MD5 and XOAUTH2. One table links
 * mechanisms and names for lookups and for searching a server's offer. The message functions
 * produce raw bytes, and Exchange wraps them in base64 and picks the reply by counting the calls
 * to Answer, so one Exchange serves one login attempt. An empty optional means there is nothing
 * valid to send, which differs from an empty string, a real but empty reply.
 */
#include "net/sasl.h"

#include <algorithm>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"

#ifdef ZELKOR_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace sasl {

namespace {

struct Named {
    Mechanism mechanism;
    std::string_view name;
};
constexpr Named kNames[] = {
    {Mechanism::Login, "LOGIN"},
    {Mechanism::Plain, "PLAIN"},
    {Mechanism::CramMd5, "CRAM-MD5"},
    {Mechanism::XOAuth2, "XOAUTH2"},
};

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<Mechanism> MechanismNamed(std::string_view name) {
    for (const Named& entry : kNames) {
        if (ascii::equalNoCase(name, entry.name)) return entry.mechanism;
    }
    return std::nullopt;
}

std::string_view NameOf(Mechanism mechanism) {
    for (const Named& entry : kNames) {
        if (entry.mechanism == mechanism) return entry.name;
    }
    return "";
}

// Compares whole words, so "XPLAIN" does not offer PLAIN. Since '=' separates too, "AUTH=LOGIN"
// splits into "AUTH" and "LOGIN" and offers LOGIN.
bool Offers(std::string_view words, Mechanism mechanism) {
    constexpr std::string_view kSeparators = " \t\r\n=";
    const std::string_view name = NameOf(mechanism);
    while (!words.empty()) {
        const std::size_t start = words.find_first_not_of(kSeparators);
        if (start == std::string_view::npos) return false;
        words.remove_prefix(start);
        // For the last word find_first_of gives npos, which min turns into the rest of the text.
        // The word is never empty here, so each round shortens the text and the loop ends.
        const std::size_t end = std::min(words.find_first_of(kSeparators), words.size());
        if (ascii::equalNoCase(words.substr(0, end), name)) return true;
        words.remove_prefix(end);
    }
    return false;
}

bool Available(Mechanism mechanism) noexcept {
#ifdef ZELKOR_HAVE_OPENSSL
    (void)mechanism;
    return true;
#else
    // CRAM-MD5 alone needs OpenSSL, for its HMAC.
    return mechanism != Mechanism::CramMd5;
#endif
}

std::string Base64(std::string_view bytes) {
    MemorySink sink;
    Base64Encoder encoder(sink, 0);
    encoder.Write(bytes.data(), bytes.size());
    encoder.Finish();
    // The reply must be bare base64, so line ends at the tail of the encoder's output are cut off.
    std::string text(sink.View());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // Padding is dropped only for the check, and the decoder still gets it: "QQ==" is tested as
    // "QQ". An '=' further in, as in "Q=Q", is refused.
    std::string_view digits = text;
    while (!digits.empty() && digits.back() == '=') digits.remove_suffix(1);
    if (!std::all_of(digits.begin(), digits.end(), isBase64Character)) return std::nullopt;
    MemorySink sink;
    Base64Decoder decoder(sink);
    decoder.Write(text.data(), text.size());
    decoder.Finish();
    return std::string(sink.View());
}

std::string PlainMessage(std::string_view user, std::string_view password) {
    std::string message;
    message += '\0';  // no authorization identity: the server takes the user's own
    message += user;
    message += '\0';
    message += password;
    return message;
}

std::string XOAuth2Message(std::string_view user, std::string_view token) {
    std::string message = "user=";
    message += user;
    // The literal is split because a hex escape takes every hex digit after it: "\x01auth" would
    // begin with the byte 0x1A and lose the 'a'.
    message += "\x01" "auth=Bearer ";
    message += token;
    message += "\x01\x01";
    return message;
}

std::optional<std::string> CramMd5Message(std::string_view user, std::string_view password,
                                          std::string_view challenge) {
#ifdef ZELKOR_HAVE_OPENSSL
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // The password is the HMAC key and the decoded challenge the data. A null return means
    // failure.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, password.data(), password.size(),
                   reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
                   sizeof digest, &length)) {
        return std::nullopt;
    }
    std::string message(user);
    message += ' ';
    for (std::size_t i = 0; i < length; ++i) ascii::appendHexByte(message, digest[i]);
    // Lowers only the digest at the end: MD5's 16 bytes make 32 hex digits, and the user name
    // before them keeps its case.
    std::transform(message.end() - static_cast<std::ptrdiff_t>(2 * length), message.end(),
                   message.end() - static_cast<std::ptrdiff_t>(2 * length),
                   [](char c) { return ascii::lower(c); });
    return message;
#else
    (void)user;
    (void)password;
    (void)challenge;
    return std::nullopt;
#endif
}

std::optional<std::string> Exchange::InitialResponse() const {
    switch (mechanism_) {
        case Mechanism::Plain:
            return Base64(PlainMessage(user_, secret_));
        case Mechanism::XOAuth2:
            return Base64(XOAuth2Message(user_, secret_));
        // These two speak only after a prompt from the server, so they have no first response.
        case Mechanism::Login:
        case Mechanism::CramMd5:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> Exchange::Answer(std::string_view challenge) {
    // Each call counts, even one that yields nothing, so a failed step cannot be tried again.
    const int step = step_++;
    switch (mechanism_) {
        case Mechanism::Plain:
        case Mechanism::XOAuth2:
            // The response first; after it, only an error report comes (XOAUTH2's JSON), which
            // the server wants answered with an empty line before it says no.
            if (step == 0) return InitialResponse();
            return std::string();
        case Mechanism::Login:
            // The prompt's text is not looked at: the first call gives the user, the second the
            // secret, whatever the server asked.
            if (step == 0) return Base64(user_);
            if (step == 1) return Base64(secret_);
            return std::nullopt;
        case Mechanism::CramMd5: {
            if (step != 0) return std::nullopt;
            const std::optional<std::string> decoded = DecodeBase64(challenge);
            // An empty challenge passes DecodeBase64 as an empty string, so it is refused here
            // before a digest is made over nothing.
            if (!decoded || decoded->empty()) return std::nullopt;
            const std::optional<std::string> message = CramMd5Message(user_, secret_, *decoded);
            if (!message) return std::nullopt;
            return Base64(*message);
        }
    }
    return std::nullopt;
}

}  // namespace sasl
