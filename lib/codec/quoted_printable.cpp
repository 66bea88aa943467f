// Quoted-printable encoder: one pass, byte by byte.
//
// One deliberate difference from the classic rule: when an encoded byte forces a soft line break,
// that rule sets the column to 1 and then adds only the 2 of the triplet, so the counter lags the
// real position by one for the rest of that line, and such a line can reach 76 characters plus
// the '=' (77, over RFC 2045's limit and against the rule's own promise "never exceed
// 75 characters plus '='"). Here the triplet counts all three of its characters after the break,
// as a literal does when it is examined again on the new line, so the counter is always the true
// position and the stated consequence holds. Output differs from the literal reading only on
// lines that follow a break forced by an encoded byte, and only where such a line runs long.
#include "codec/quoted_printable.h"

#include <string>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

bool isLiteral(unsigned char c, int next, int column, bool headerMode) {
    if (c > 126) return false;
    if (column == 1 && c == '.') return false;
    if (isBlank(c) && isLineEnd(next)) return false;
    if (c < 32 && c != '\r' && c != '\n' && c != '\t') return false;
    if (c == '=') return false;
    if (headerMode && (isBlank(c) || c == '?' || c == '_')) return false;
    return true;
}

}  // namespace

Str QuotedPrintable(const char* input, std::size_t length, int& column, bool headerMode) {
    std::string out;
    if (input == nullptr || length == 0) return Str("");
    // The classic reservation; the string grows past it when soft breaks need more.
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
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        }
        ++i;
    }
    return Str(out);
}
