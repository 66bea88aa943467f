// Uuencoder and Uudecoder.
#include "codec/uuencode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/number.h"

namespace {

// Longest encoded line: a stuffing '.', the length character, 60 characters and '\n'.
constexpr std::size_t kUuMaxLine = 1 + 1 + 60 + 1;
// The encoder's own output block, handed to the stream when full and at the end of each call.
constexpr std::size_t kUuBlockSize = 16 * 1024;
// Memory reserved up front by the decoder at most; it grows from there.
constexpr std::size_t kUuFirstReserve = 1 << 20;

char uuChar(unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 32); }
unsigned uuValue(unsigned char c) { return (static_cast<unsigned>(c) - 32) & 63; }

// The begin line: "begin", white space (any amount, none too), the file mode as a decimal
// number with an optional sign (bounded to the int range), white space, then the file name: 1 to
// 255 characters up to CR, LF or the end. What does not match leaves the rest unset. The text ends
// at a NUL, as a C string would.
void parseBeginLine(std::string_view line, int& mode, Str& name) {
    line = line.substr(0, line.find('\0'));
    constexpr std::string_view kBegin = "begin";
    if (line.substr(0, kBegin.size()) != kBegin) return;
    line.remove_prefix(kBegin.size());
    const std::optional<std::int64_t> number = takeLeadingNumber(line);
    if (!number) return;
    mode = static_cast<int>(std::clamp<std::int64_t>(*number, INT_MIN, INT_MAX));
    while (!line.empty() && ascii::isSpace(line.front())) line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && end < kUuNameLimit && !ascii::isLineEnd(line[end])) ++end;
    if (end > 0) name = Str(line.substr(0, end));
}

}  // namespace

// ---- encoder ----

Uuencoder::Uuencoder(ByteSink& out, const Str& fileName)
    : out_(&out), block_(new char[kUuBlockSize]) {
    begin(fileName);
}

Uuencoder::Uuencoder(const Str& fileName, std::size_t size)
    : memory_(new MemorySink(size)), out_(memory_.get()), block_(new char[kUuBlockSize]) {
    begin(fileName);
}

Uuencoder::~Uuencoder() { drain(); }

void Uuencoder::begin(const Str& fileName) {
    const Str name = fileName.fileName();
    std::string line = "begin 644 ";
    line.append(name.view().substr(0, kUuNameLimit));
    line += '\n';
    out_->Write(line.data(), line.size());
}

void Uuencoder::drain() {
    if (used_ != 0) {
        out_->Write(block_.get(), used_);
        used_ = 0;
    }
}

void Uuencoder::Encode(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (length != 0) {
        const std::size_t count = std::min(length, kUuLineBytes);
        if (kUuBlockSize - used_ < kUuMaxLine) drain();
        char* o = block_.get() + used_;
        const char lengthChar = static_cast<char>(count + 32);
        if (dotStuffing && lengthChar == '.') *o++ = '.';
        *o++ = lengthChar;
        for (std::size_t k = 0; k < count; k += 3) {
            const unsigned b0 = p[k];
            const unsigned b1 = k + 1 < count ? p[k + 1] : 0;
            const unsigned b2 = k + 2 < count ? p[k + 2] : 0;
            o[0] = uuChar(b0 >> 2);
            o[1] = uuChar(((b0 & 3) << 4) | (b1 >> 4));
            o[2] = uuChar(((b1 & 15) << 2) | (b2 >> 6));
            o[3] = uuChar(b2 & 63);
            o += 4;
        }
        *o++ = '\n';
        used_ = static_cast<std::size_t>(o - block_.get());
        p += count;
        length -= count;
    }
    drain();
    out_->Flush();
}

void Uuencoder::End() {
    drain();
    out_->Write("`\nend\n", 6);
    out_->Flush();
}

// ---- decoder ----

Uudecoder::Uudecoder(std::string_view beginLine, std::size_t size)
    : memory_(std::min(size, kUuFirstReserve)) {
    parseBeginLine(beginLine, mode_, fileName_);
}

void Uudecoder::DecodeLine(const char* line, long length) {
    if (line == nullptr || length <= 0) return;
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const auto* end = p + length;
    if (dotStuffed && *p == '.') ++p;
    if (p >= end) return;
    int n = static_cast<int>(uuValue(*p++));
    if (p >= end) return;
    char out[63];  // the count is at most 63
    std::size_t k = 0;
    while (n > 0 && end - p >= 2) {
        const unsigned c0 = uuValue(p[0]), c1 = uuValue(p[1]);
        p += 2;
        out[k++] = static_cast<char>((c0 << 2) | (c1 >> 4));
        if (--n == 0 || p >= end) break;
        const unsigned c2 = uuValue(*p++);
        out[k++] = static_cast<char>((c1 << 4) | (c2 >> 2));
        if (--n == 0 || p >= end) break;
        const unsigned c3 = uuValue(*p++);
        out[k++] = static_cast<char>((c2 << 6) | c3);
        --n;
    }
    if (k != 0) memory_.Write(out, k);
}

void Uudecoder::Close() { memory_.Write("", 1); }
