#include "web/response_headers.h"

#include <string>

#include "output.h"

namespace {
// A value from the request may not end the header line and start another.
std::string headerValue(const Str& value) {
    std::string out;
    for (char c : value.view())
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    return out;
}
}  // namespace

void writeResponseHeaders(const Str& redirect, const Str& contentType, bool html) {
    if (!redirect.empty()) outText("Location: " + headerValue(redirect) + "\r\n");
    outText("Content-Type: " + headerValue(contentType) + "\r\n");
    if (!html) outText("Pragma: no-cache\r\n");
    outText(kSecurityHeaderLines);
}
