// SASL for the login of SMTP (AUTH), IMAP (AUTHENTICATE) and POP3 (AUTH): the client's side of
// the mechanisms LOGIN, PLAIN (RFC 4616), CRAM-MD5 (RFC 2195) and XOAUTH2 (a bearer token, as
// the large mail providers take it). An Exchange gives the base64 answer to each challenge; the
// protocols frame them ("334", "+ ") and never echo them. The HMAC of CRAM-MD5 is OpenSSL's:
// without it in the build that mechanism is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sasl {

enum class Mechanism { Login, Plain, CramMd5, XOAuth2 };

// The mechanism of a "-sasl:" value (without regard to case: "plain", "cram-md5", ...).
std::optional<Mechanism> MechanismNamed(std::string_view name);
// Its name on the wire: "LOGIN", "PLAIN", "CRAM-MD5", "XOAUTH2".
std::string_view NameOf(Mechanism mechanism);
// Whether a list of mechanism names (an EHLO AUTH line, IMAP AUTH= capabilities, a POP3 SASL
// line) holds the mechanism: the words are split at blanks, '=' and line ends.
bool Offers(std::string_view words, Mechanism mechanism);
// Whether this build can compute the mechanism's answers.
bool Available(Mechanism mechanism) noexcept;

// Base64 in one line, no line breaks whatever the length; and back (nothing when the text is
// no base64).
std::string Base64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);

// The messages of the mechanisms, before base64.
std::string PlainMessage(std::string_view user, std::string_view password);
std::string XOAuth2Message(std::string_view user, std::string_view token);
// "user" blank and the HMAC-MD5 of the challenge under the password, in lower-case hex.
std::optional<std::string> CramMd5Message(std::string_view user, std::string_view password,
                                          std::string_view challenge);

// One exchange of one mechanism.
class Exchange {
public:
    Exchange(Mechanism mechanism, std::string user, std::string secret)
        : mechanism_(mechanism), user_(std::move(user)), secret_(std::move(secret)) {}

    // The initial response (base64) of a mechanism whose client speaks first (PLAIN, XOAUTH2),
    // sent with the command where the protocol allows it; nothing for the others.
    std::optional<std::string> InitialResponse() const;
    // The answer (base64, possibly empty) to a challenge (the base64 text behind "334 " or "+ ").
    // A mechanism whose client speaks first answers its first challenge with its initial
    // response unless that went with the command (initialSent). XOAUTH2 answers the error
    // challenge after its response with an empty line, as the server then waits for one.
    // Nothing when the challenge makes no sense (not base64 for CRAM-MD5): the caller cancels.
    std::optional<std::string> Answer(std::string_view challenge);
    // The initial response went out with the command.
    void InitialSent() noexcept { ++step_; }

private:
    Mechanism mechanism_;
    std::string user_;
    std::string secret_;
    int step_ = 0;
};

}  // namespace sasl

// What the owner of a protocol object asks for.
struct SaslSettings {
    // None: the protocol's own login (SMTP AUTH LOGIN, IMAP LOGIN, POP3 USER and PASS).
    std::optional<sasl::Mechanism> mechanism;
    // The bearer token of XOAUTH2; the password serves when it is empty.
    std::string token;
};
