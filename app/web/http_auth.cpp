/*
 * Takes the user and password of a job from the HTTP Basic header that the web server hands over
 * in the environment. checkHttpAuthentication tests the scheme, finds the encoded word, decodes it
 * and fills the settings. Each refusal writes a complete status page and returns false, so the
 * caller must write nothing of its own before the check.
 */
#include "web/http_auth.h"

#include <string>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "output.h"
#include "platform/process.h"
#include "run_settings.h"

namespace {

// The credentials word is read up to 1,023 characters.
constexpr std::size_t kCredentialsMax = 1023;

void statusPage(const char* status) {
    outText(std::string("Status: ") + status +
            "\r\n\r\n<html><head><title>&nbsp;</title></head><body>&nbsp;</body></html>");
}

// The second blank-separated word of the header; the scheme before it is not looked at.
std::string_view secondWord(std::string_view header) {
    // From "Basic abc" this takes "abc"; a header with one word gives an empty view.
    std::size_t i = 0;
    while (i < header.size() && ascii::isSpace(header[i])) ++i;
    while (i < header.size() && !ascii::isSpace(header[i])) ++i;
    while (i < header.size() && ascii::isSpace(header[i])) ++i;
    std::size_t end = i;
    while (end < header.size() && !ascii::isSpace(header[end]) && end - i < kCredentialsMax) ++end;
    return header.substr(i, end - i);
}

}  // namespace

bool decodeBasicCredentials(std::string_view word, Str& user, Str& password) {
    MemorySink decoded;
    {
        Base64Decoder decoder(decoded);
        decoder.Write(word.data(), word.size());
        decoder.Finish();
    }
    std::string_view text = decoded.View();
    // With no line end find_first_of gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find_first_of("\r\n"));
    // The first colon divides, so "ann:a:b" gives user "ann" and password "a:b". Without one, user
    // and password stay as the caller had them.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    user = Str(text.substr(0, colon));
    password = Str(text.substr(colon + 1));
    return true;
}

bool checkHttpAuthentication(RunSettings& s) {
    const std::optional<std::string> type = environmentVariable("AUTH_TYPE");
    // An unset AUTH_TYPE passes; a scheme is refused only when the server names another one.
    if (type && !ascii::equalNoCase(*type, "Basic")) {
        statusPage("403 UNSUPPORTED AUTHENTICATION TYPE");
        return false;
    }
    const std::optional<std::string> header = environmentVariable("HTTP_AUTHORIZATION");
    if (!header) {
        statusPage("401 AUTHORIZATION NEEDED");
        return false;
    }
    Str user, password;
    if (!decodeBasicCredentials(secondWord(*header), user, password)) {
        statusPage("400 BAD REQUEST");
        return false;
    }
    // Answers 401 even to well-formed credentials, which makes a browser ask for them again. The
    // settings are not touched.
    if (s.logout) {
        statusPage("401 ACCESS DENIED");
        return false;
    }
    s.user = user;
    s.password = password;
    return true;
}
