// The first lines of a CGI reply's header block: the redirect, the content type, the cache line
// and the lines that keep a page's content in its place (no script, forms only to this program,
// no framing, no sniffing of types, no address leaking to other sites). The driver that writes
// the page ends the block.
#pragma once

#include "base/str.h"

// The policy lines every CGI reply carries (each ended by CR LF). Script has no source at all;
// images come from the program's own site or from data: URLs; forms post only back to it.
inline constexpr const char* kSecurityHeaderLines =
    "Content-Security-Policy: default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: same-origin\r\n";

// "Location: " (when redirect is not empty), "Content-Type: ", "Pragma: no-cache" (unless html),
// then the policy lines.
void writeResponseHeaders(const Str& redirect, const Str& contentType, bool html);
