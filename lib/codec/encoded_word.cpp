// Encoded header words: one "=?charset?q?...?=" word for a value that holds 8-bit bytes.
#include "codec/encoded_word.h"

#include "codec/quoted_printable.h"

Str EncodeHeaderWord(const Str& charset, int enabled, const Str& value) {
    if (enabled == 0) return value;
    bool eightBit = false;
    for (char c : value.view()) {
        if (static_cast<unsigned char>(c) > 126) {
            eightBit = true;
            break;
        }
    }
    if (!eightBit) return value;
    int column = 1;
    const Str encoded = QuotedPrintable(value.text(), value.length(), column, true);
    return Str("=?") + charset + "?q?" + encoded + "?=";
}
