// The parameters of a MIME header value ("; name=value" after the media type or disposition),
// with the RFC 2231 forms that mail readers write for long and non-ASCII values: continuations
// (name*0=, name*1=, ...), an extended value with its charset and language
// (name*=UTF-8''r%C3%A9sum%C3%A9.pdf), and the mix of both (name*0*=, name*1=).
//
// The reading follows what Python's email package does with broken forms, so that both give the
// same name for the same part: the first of several parameters of one name wins, pieces are
// joined in the order of their numbers whatever the order they come in, a gap is skipped (a
// numbered plain piece that does not follow its predecessor is dropped, an extended one is
// kept), a bad percent escape stays as it is, and the bytes are kept whatever the charset says
// (an unknown charset included). Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mime {

// True when the header value holds the parameter in an RFC 2231 form (starred or numbered).
bool hasExtendedParameter(std::string_view value, std::string_view name);

// The value of the parameter, its pieces joined and its extended pieces percent-decoded, at most
// limit bytes (never cut inside a UTF-8 sequence); nothing when the value has no such parameter.
// The name is compared without regard to case.
std::optional<std::string> parameter(std::string_view value, std::string_view name, std::size_t limit);

}  // namespace mime
