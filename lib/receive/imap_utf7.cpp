/*
 * Converts folder names between UTF-8 and modified UTF-7, with no state kept between calls.
 * Encoding writes printable ASCII at once and collects other characters as code points in a run,
 * which goes out as one shift when a direct character or the end of the name comes. Decoding gives
 * up at the first malformed byte or shift, so no partial name gets out. The same decoding serves
 * as the test for a user's name: one that decodes is left alone, any other is encoded.
 */
#include "receive/imap_utf7.h"

#include <cstdint>
#include <vector>

#include "codec/base64.h"
#include "codec/byte_sink.h"

namespace imap {
namespace {

// The base64 character that stands for 63 in modified UTF-7.
constexpr char kChar63 = ',';

bool isDirect(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '&'; }

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == kChar63;
}

// One code point from the front of text, advancing it; invalid sequences give the first byte.
std::uint32_t takeCodePoint(std::string_view& text) {
    const auto first = static_cast<unsigned char>(text[0]);
    int extra = first >= 0xf0 && first <= 0xf4 ? 3 : first >= 0xe0 ? 2 : first >= 0xc2 && first < 0xe0 ? 1 : 0;
    // A lead byte whose sequence would run past the end of the text is taken alone, so the loop
    // below indexes only bytes that exist.
    if (first < 0x80 || extra == 0 || text.size() <= static_cast<std::size_t>(extra)) {
        text.remove_prefix(1);
        return first;
    }
    std::uint32_t value = first & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next & 0xc0) != 0x80) {
            // Only the lead byte goes, so the byte that broke the sequence is looked at afresh: C3
            // 41 gives U+00C3 and leaves 'A' for the next round.
            text.remove_prefix(1);
            return first;
        }
        value = (value << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // E0 80 AF comes to 0x2F, below the 0x800 that three bytes need, so E0 alone is consumed and
    // returned as U+00E0.
    if (value < least[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        text.remove_prefix(1);
        return first;
    }
    text.remove_prefix(static_cast<std::size_t>(extra) + 1);
    return value;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// "&", the base64 of the UTF-16 (big-endian) of the run, "-".
void appendShift(std::string& out, const std::vector<std::uint32_t>& run) {
    std::string utf16;
    for (std::uint32_t cp : run) {
        auto unit = [&utf16](std::uint32_t u) {
            utf16 += static_cast<char>(u >> 8);
            utf16 += static_cast<char>(u & 0xff);
        };
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, make D83D and its lower
            // ten, 0x200, make DE00.
            cp -= 0x10000;
            unit(0xd800 | (cp >> 10));
            unit(0xdc00 | (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    MemorySink sink;
    {
        Base64Encoder encoder(sink, 0, kChar63);
        encoder.Write(utf16.data(), utf16.size());
        encoder.Finish();
    }
    out += '&';
    for (char c : sink.View()) {
        if (isBase64Char(c)) out += c;  // no padding, no line end
    }
    out += '-';
}

}  // namespace

std::string EncodeModifiedUtf7(std::string_view utf8) {
    std::string out;
    std::vector<std::uint32_t> run;
    while (!utf8.empty()) {
        const auto c = static_cast<unsigned char>(utf8.front());
        if (isDirect(c) || c == '&') {
            // The pending run goes out first, or the characters would change order. Neighbours
            // share one shift: two U+00E9 and then 'a' give "&AOkA6Q-a".
            if (!run.empty()) {
                appendShift(out, run);
                run.clear();
            }
            out += c == '&' ? std::string_view("&-") : std::string_view(utf8.data(), 1);
            utf8.remove_prefix(1);
            continue;
        }
        run.push_back(takeCodePoint(utf8));
    }
    if (!run.empty()) appendShift(out, run);
    return out;
}

std::optional<std::string> DecodeModifiedUtf7(std::string_view wire) {
    std::string out;
    std::size_t at = 0;
    while (at < wire.size()) {
        const auto c = static_cast<unsigned char>(wire[at]);
        if (c != '&') {
            if (!isDirect(c)) return std::nullopt;
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        const std::size_t end = wire.find('-', at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view encoded = wire.substr(at + 1, end - at - 1);
        at = end + 1;
        if (encoded.empty()) {
            out += '&';
            continue;
        }
        for (char e : encoded) {
            if (!isBase64Char(e)) return std::nullopt;
        }
        // Whole UTF-16 units only; leftover bits must be zero (RFC 2152's canonical form).
        if ((encoded.size() * 6) % 16 >= 6) return std::nullopt;
        MemorySink sink;
        {
            Base64Decoder decoder(sink, kChar63);
            decoder.Write(encoded.data(), encoded.size());
            decoder.Finish();
        }
        const std::string_view bytes = sink.View();
        // "AOk" carries 18 bits: one unit of 16, and 2 bits over. The decoded length is checked
        // against the unit count before the loop indexes by it.
        const std::size_t units = encoded.size() * 6 / 16;
        if (bytes.size() < units * 2) return std::nullopt;
        // A high surrogate waiting for its low half; 0 means none, as no surrogate is 0. It starts
        // afresh with every shift, so a pair cannot be split over two shifts.
        std::uint32_t high = 0;
        for (std::size_t i = 0; i < units; ++i) {
            const std::uint32_t unit = (static_cast<unsigned char>(bytes[2 * i]) << 8) | static_cast<unsigned char>(bytes[2 * i + 1]);
            if (unit >= 0xd800 && unit <= 0xdbff) {
                if (high != 0) return std::nullopt;
                high = unit;
                continue;
            }
            if (unit >= 0xdc00 && unit <= 0xdfff) {
                if (high == 0) return std::nullopt;
                // D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
                appendUtf8(out, 0x10000 + ((high - 0xd800) << 10) + (unit - 0xdc00));
                high = 0;
                continue;
            }
            if (high != 0) return std::nullopt;
            // A character that could stand for itself must not be shifted.
            if (unit >= 0x20 && unit <= 0x7e) return std::nullopt;
            appendUtf8(out, unit);
        }
        if (high != 0) return std::nullopt;
    }
    return out;
}

// The test is whether decoding gave a value, not whether that value is empty, so an empty name
// comes back empty. "R&D" has no closing '-' and is encoded to "R&-D", while "R&-D" passes
// unchanged.
std::string FolderNameForWire(std::string_view name) {
    if (DecodeModifiedUtf7(name)) return std::string(name);
    return EncodeModifiedUtf7(name);
}

std::string FolderNameForUser(std::string_view wire) {
    std::optional<std::string> decoded = DecodeModifiedUtf7(wire);
    return decoded ? std::move(*decoded) : std::string(wire);
}

}  // namespace imap
