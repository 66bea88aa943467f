// International domain names: a domain written in any script ("bücher.example") in the A-label
// form that DNS, EHLO and an envelope without SMTPUTF8 need ("xn--bcher-kva.example"), by IDNA2008
// with the mapping of UTS 46 (non-transitional), as browsers and curl do. The conversion uses
// libidn2 when the build has it; without it a domain that is not plain ASCII is refused with a
// reason, and every ASCII domain passes unchanged either way.
#pragma once

#include <string>
#include <string_view>

struct IdnDomain {
    bool ok = false;
    std::string domain;  // the A-label form; the domain unchanged when it is ASCII
    std::string error;   // why it was refused, for an error line
};

// Whether every byte of the text is ASCII (below 128).
bool isAsciiText(std::string_view text) noexcept;

// The A-label form of the domain. A final '.' is kept; "" gives "".
IdnDomain DomainToAscii(std::string_view domain);

// Whether this build can convert domains that are not ASCII.
bool IdnAvailable() noexcept;
