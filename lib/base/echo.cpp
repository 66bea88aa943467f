/*
 * Writes dialogue text to standard output, with text from a peer first passing through a byte
 * filter that puts '?' for control characters.
 */
#include "base/echo.h"

#include <cstdio>

void echoText(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushes even when the text is empty.
    std::fflush(stdout);
}

std::string printablePeerText(std::string_view text, bool keepLineEnds) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char u = static_cast<unsigned char>(text[k]);
        // C2 85 becomes one '?', while C2 A9 falls through and keeps both bytes, as does a C2 that
        // ends the text.
        if (u == 0xc2 && k + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[k + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                shown.push_back('?');
                ++k;
                continue;
            }
        }
        const bool lineEnd = u == '\r' || u == '\n';
        if ((u < 32 && u != '\t' && !(lineEnd && keepLineEnds)) || u == 127)
            shown.push_back('?');
        else
            shown.push_back(static_cast<char>(u));
    }
    return shown;
}

void echoPeerText(std::string_view text) { echoText(printablePeerText(text, true)); }
