/*
 * Turns a domain name into the ASCII form used on the wire. Text that is ASCII already skips
 * conversion, so libidn2 sees only the rest, and a refusal leaves ok false with the reason in
 * error.
 */
#include "net/idn.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#if defined(ZELKOR_HAVE_IDN2)
#include <idn2.h>
#endif

bool isAsciiText(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IdnAvailable() noexcept {
#if defined(ZELKOR_HAVE_IDN2)
    return true;
#else
    return false;
#endif
}

IdnDomain DomainToAscii(std::string_view domain) {
    IdnDomain result;
    if (isAsciiText(domain)) {
        result.ok = true;
        result.domain = std::string(domain);
        return result;
    }
#if defined(ZELKOR_HAVE_IDN2)
    // c_str() ends at the first NUL, so without this test "bü\0x" would be converted as "bü" and
    // reported as ok.
    if (domain.find('\0') != std::string_view::npos) {
        result.error = "it holds a NUL byte";
        return result;
    }
    const std::string input(domain);
    char* converted = nullptr;
    const int status = idn2_to_ascii_8z(input.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // libidn2 allocates the result; this owner frees it on each return.
    const std::unique_ptr<char, decltype(&idn2_free)> owner(converted, &idn2_free);
    if (status != IDN2_OK || converted == nullptr) {
        result.error = idn2_strerror(status);
        return result;
    }
    result.ok = true;
    result.domain = converted;
#else
    result.error = "international domain names are not available in this build";
#endif
    return result;
}
