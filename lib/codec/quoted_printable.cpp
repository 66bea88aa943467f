// Quoted-printable encoder: one pass, byte by byte.
//
// The column counter is always the true position on the line, so that no line exceeds 75
// characters plus the '=' of a soft break (RFC 2045's 76). That matters after a soft break that an
// encoded byte forces: the triplet then counts all three of its characters, as a literal does
// when it is examined again on the new line. Counting only two of them there would leave the
// counter one behind for the rest of the line, and such a line could reach 77 characters.
#include "codec/quoted_printable.h"

#include <string>

#include "base/ascii.h"

namespace {

using ascii::isBlank;

bool isLiteral(unsigned char c, int next, int column, bool headerMode) {
    if (c > 126) return false;
    if (column == 1 && c == '.') return false;
    if (isBlank(c) && (next == '\r' || next == '\n')) return false;
    if (c < 32 && c != '\r' && c != '\n' && c != '\t') return false;
    if (c == '=') return false;
    if (headerMode && (isBlank(c) || c == '?' || c == '_')) return false;
    return true;
}

}  // namespace

Str QuotedPrintable(const char* input, std::size_t length, int& column, bool headerMode) {
    std::string out;
    if (input == nullptr || length == 0) return Str("");
    // Room for every byte encoded, a soft break per line and some slack; the string grows past it
    // when soft breaks need more.
    out.reserve(length * 3 + length / 76 + 1024);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input);
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        const int next = i + 1 < length ? bytes[i + 1] : -1;
        if (isLiteral(c, next, column, headerMode)) {
            if (c == '\r') {
                out += '\r';
            } else if (c == '\n') {
                out += '\n';
                column = 1;
            } else if (headerMode) {
                out += static_cast<char>(c);
            } else if (column > kQpLiteralColumnLimit) {
                out += "=\r\n";
                column = 1;
                continue;  // the same byte again: a '.' now at the start of a line is encoded
            } else {
                ++column;
                out += static_cast<char>(c);
            }
        } else {
            if (headerMode) {
                column += 2;
            } else {
                if (column > kQpEncodedColumnLimit) {
                    out += "=\r\n";
                    column = 1;
                }
                column += 3;
            }
            out += '=';
            ascii::appendHexByte(out, c);
        }
        ++i;
    }
    return Str(out);
}
