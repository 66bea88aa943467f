#include "receive/rfc2047_decoder.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"

namespace mime {
namespace {

// A missing or non-hexadecimal digit counts as 0.
int digitAt(std::string_view text, std::size_t at) noexcept {
    return at < text.size() ? std::max(ascii::hexValue(text[at]), 0) : 0;
}

// The "Q" text of one word: "=XY" is a byte (a non-hex first digit counts as 0, a non-hex second
// digit as 0 too), '_' a space, everything else itself.
void decodeQ(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '=') {
            out += static_cast<char>(digitAt(text, i + 1) * 16 + digitAt(text, i + 2));
            i += 3;
        } else {
            out += c == '_' ? ' ' : c;
            ++i;
        }
    }
}

}  // namespace

std::string decodeHeaderWords(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    MemorySink decoded;
    std::unique_ptr<Base64Decoder> base64;  // made for the first "B" word only
    const std::size_t n = value.size();
    std::size_t i = 0;
    while (i < n) {
        if (value[i] != '=' || i + 1 >= n || value[i + 1] != '?') {
            out += value[i++];
            continue;
        }
        // The charset runs to the next '?'; the letter after it names the encoding.
        std::size_t at = value.find('?', i + 2);
        if (at == std::string_view::npos || at + 1 >= n) break;
        const char encoding = value[at + 1];
        std::size_t start = at + 2;
        if (start < n && value[start] == '?') ++start;
        if (start > n) start = n;
        std::size_t end = value.find('?', start);
        if (end == std::string_view::npos) end = n;
        const std::string_view text = value.substr(start, end - start);
        if (encoding == 'B' || encoding == 'b') {
            if (!base64) base64 = std::make_unique<Base64Decoder>(decoded);
            base64->Write(text.data(), text.size());
            base64->Finish();
            out += decoded.View();
            decoded.Clear();
        } else if (encoding == 'Q' || encoding == 'q') {
            decodeQ(text, out);
        } else {
            out += text;
        }
        i = end + 2 < n ? end + 2 : n;  // past "?=", never beyond the value
    }
    return out;
}

}  // namespace mime
