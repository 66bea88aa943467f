// libFuzzer target for the transfer codecs and the header-word decoder. The first input byte
// chooses the codec and its parameters; the rest is the input. Encoders must round-trip through
// their decoders; decoders must never crash nor give more bytes than their input can hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "codec/encoded_word.h"
#include "codec/header_text.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "receive/mime_parameters.h"
#include "receive/mime_text.h"
#include "receive/rfc2047_decoder.h"

namespace {

// Uses abort() and not assert(), so the checks also work in builds with NDEBUG, and libFuzzer
// reports the input as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

std::string base64Decode(std::string_view text) {
    MemorySink sink;
    Base64Decoder decoder(sink);
    decoder.Write(text.data(), text.size());
    decoder.Finish();
    // The view points into the local sink, so the bytes are copied out before it goes.
    return std::string(sink.View());
}

void base64RoundTrip(std::string_view input, int lineLength) {
    MemorySink sink;
    {
        Base64Encoder encoder(sink, lineLength);
        // In two calls, so that a group split between calls is covered.
        const std::size_t half = input.size() / 2;
        // Five bytes go in as 2 and 3, so the first call ends inside a three-byte group.
        encoder.Write(input.data(), half);
        encoder.Write(input.data() + half, input.size() - half);
        encoder.Finish();
    }
    // The line breaks that the encoder puts in must be skipped by the decoder, or the comparison
    // fails.
    require(base64Decode(sink.View()) == input);
}

void quotedPrintableRoundTrip(std::string_view raw, bool headerMode) {
    // Line ends are the encoder's own business and NUL escapes vanish when decoded: leave them out.
    std::string input;
    for (char c : raw) {
        if (c != '\0' && c != '\r' && c != '\n') input += c;
    }
    int column = 1;
    const Str encoded = QuotedPrintable(input.data(), input.size(), column, headerMode);
    std::string decoded;
    std::string_view rest = encoded.view();
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        // The newline stays with its line, so the decoder can tell a line's end; the last line may
        // have none.
        std::string line(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
        rest.remove_prefix(line.size());
        if (!headerMode) {
            require(line.size() <= 78);  // 76 characters and the line end
            // A dot at the start of a line has a special meaning in SMTP, so the encoder must not
            // leave one there in body text.
            require(line.empty() || line[0] != '.');
        }
        // Decoding works in place and returns the new length, so the line is cut to what was
        // decoded.
        line.resize(mime::decodeQuotedPrintableLine(line.data(), line.size()));
        decoded += line;
    }
    // The input has no line ends left, so each one in the encoded text is the encoder's own and
    // must vanish in decoding.
    require(decoded == input);
}

void uuRoundTrip(std::string_view input, bool dotStuffing) {
    MemorySink sink;
    {
        Uuencoder encoder(sink, "fuzz.bin");
        encoder.dotStuffing = dotStuffing ? 1 : 0;
        encoder.Encode(input.data(), input.size());
        encoder.End();
    }
    std::string_view text = sink.View();
    const std::size_t first = text.find('\n');
    require(first != std::string_view::npos);
    // The first line carries the file name and goes to the constructor; only the lines after it
    // are decoded as data.
    Uudecoder decoder(text.substr(0, first + 1), input.size());
    decoder.dotStuffed = dotStuffing ? 1 : 0;
    text.remove_prefix(first + 1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // These two lines close the data and hold none. A data line has a length character and at
        // least four more, so it cannot be mistaken for either.
        if (line == "`" || line == "end") continue;
        decoder.DecodeLine(line.data(), static_cast<long>(line.size()));
    }
    require(decoder.FileName() == "fuzz.bin");
    require(std::string_view(decoder.Data(), decoder.Count()) == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    // The low three bits choose the case and the upper five are its parameter. A first byte of 72
    // gives case 0 with 72 >> 3 = 9, a line length of 36.
    switch (selector % 8) {
        case 0:
            // Line lengths are multiples of four from 0 to 124, so whole base64 groups fit on a
            // line.
            base64RoundTrip(input, (selector >> 3) * 4);
            break;
        case 1:
            // Four characters carry three bytes, and the 3 added leaves room for rounding: six
            // characters may give up to 4 + 3 = 7.
            require(base64Decode(input).size() <= input.size() * 3 / 4 + 3);
            break;
        case 2:
            // Only bit 3 counts here: a first byte of 2 tests body mode, 10 tests header mode.
            quotedPrintableRoundTrip(input, (selector >> 3) & 1);
            break;
        case 3: {
            // The decoder writes into its input, and the fuzzer's data must not be changed, so it
            // works on a copy.
            std::string line(input);
            require(mime::decodeQuotedPrintableLine(line.data(), line.size()) <= input.size());
            break;
        }
        case 4:
            uuRoundTrip(input, (selector >> 3) & 1);
            break;
        case 5: {
            Uudecoder decoder(input, 64);
            decoder.dotStuffed = (selector >> 3) & 1;
            decoder.DecodeLine(input.data(), static_cast<long>(input.size()));
            // A uuencoded line gives its length in one six-bit character, so it cannot hold more
            // than 63 bytes, whatever the input claims.
            require(decoder.Count() <= 63);
            break;
        }
        case 6:
            // The wrapping of an encoded word costs more than it saves: "=?utf-8?Q?a?=" takes 13
            // characters for one.
            require(mime::decodeHeaderWords(input).size() <= input.size());
            break;
        case 7: {
            const Str word = EncodeHeaderWord("utf-8", 1, Str(input));
            const Str name = mime::cleanFileName(input);
            // Separators must be replaced and not removed: "a/b" has to come back as three
            // characters without the slash.
            require(name.view().find_first_of("/\\:") == std::string_view::npos);
            require(name.length() == input.size());
            (void)word;
            // Folded text (of one line, as header values are made before they are encoded): no
            // line beyond 78 characters; an RFC 2231 value reads back whole.
            std::string oneLine;
            // Each CR and each LF becomes a space of its own, so "a\r\nb" turns into four
            // characters.
            for (char c : input) oneLine += c == '\r' || c == '\n' ? ' ' : c;
            const std::string text = EncodeHeaderText(oneLine, "utf-8", 1, HeaderKind::Text, 9);
            if (text != oneLine) {
                // The column starts at the 9 given to the encoder, as if a header name stood
                // before the text. Text that came back unchanged is not measured.
                std::size_t start = 0, column = 9;
                // After a break the next line starts behind the CR LF at column 0. With the first
                // break at 60, the first line ends at column 69 and the second starts at 62.
                for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2, column = 0) {
                    require(column + at - start <= kHeaderLineMax);
                }
                // The last line has no CR LF after it, so the loop does not measure it.
                require(column + text.size() - start <= kHeaderLineMax);
            }
            (void)EncodeHeaderText(oneLine, "utf-8", 1, HeaderKind::Address, 4);
            const std::string extended = EncodeExtendedParameter("filename", input, "UTF-8", 20);
            // A word is put in front to make a full header value, which the receiving parser then
            // reads. The raw input is compared, so quotes, semicolons and control bytes must
            // survive too.
            require(mime::parameter("attachment" + extended, "filename", input.size() + 1).value_or("?") == input);
            (void)mime::parameter(input, "filename", 255);
            break;
        }
    }
    return 0;
}
