// Streaming base64 encoder and decoder. The hot loops work on whole groups: the encoder
// turns 3 bytes into 4 characters with one lookup per 12 bits, a line at a time; the decoder turns
// 4 characters into 3 bytes while all four are in the alphabet and falls back to the
// one-character-at-a-time steps for anything else (line ends, '=', garbage, a group split by them).
#include "codec/base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0xFF;  // not in the alphabet: has the top bits set, values never do

using PairTable = std::array<std::uint16_t, 4096>;

// Two characters per 12-bit value, stored in memory order so a 2-byte copy writes them.
void fillPairs(std::uint16_t* pairs, char char63) {
    // Copies the 64 characters without the literal's NUL; only the last one depends on the caller.
    char alphabet[64];
    std::memcpy(alphabet, kAlphabet, 64);
    alphabet[63] = char63;
    for (int v = 0; v < 4096; ++v) {
        // The upper six bits choose the first character: v = 1232 is 19 * 64 + 16, which gives
        // "TQ".
        const char two[2] = {alphabet[v >> 6], alphabet[v & 63]};
        std::memcpy(&pairs[v], two, 2);
    }
}

const std::uint16_t* standardPairs() {
    // Built on first use, which C++ guards against concurrent callers, then shared by the encoders
    // that use '/'.
    static const PairTable table = [] {
        PairTable t{};
        fillPairs(t.data(), '/');
        return t;
    }();
    return table.data();
}

}  // namespace

// ---- encoder ----

Base64Encoder::Base64Encoder(ByteSink& out, int lineLength, char char63)
    : wrap_(lineLength > 0 ? 1 : 0),
      lineLength_(lineLength),
      char63_(char63),
      out_(out),
      block_(new char[kCodecBlockSize]) {
    if (char63 == '/') {
        pairs_ = standardPairs();
    } else {
        ownPairs_.reset(new std::uint16_t[4096]);
        fillPairs(ownPairs_.get(), char63);
        pairs_ = ownPairs_.get();
    }
}

// The sink is held by reference and may be written to here, so it must outlive the encoder.
Base64Encoder::~Base64Encoder() { drain(); }

void Base64Encoder::drain() {
    if (used_ != 0) {
        out_.Write(block_.get(), used_);
        used_ = 0;
    }
}

void Base64Encoder::makeRoom(std::size_t bytes) {
    // Draining resets used_, so callers ask for room before they compute a position in the block.
    if (kCodecBlockSize - used_ < bytes) drain();
}

void Base64Encoder::lineCheck() {
    // The two bytes are written without a check, so callers reserve them along with the group.
    // Resetting column_ keeps it below lineLength_ between groups, which Write relies on.
    if (wrap_ && column_ >= lineLength_) {
        block_[used_++] = '\r';
        block_[used_++] = '\n';
        column_ = 0;
    }
}

// Unused places in bytes_ must be zero. The single byte 'M' (0x4D) makes v = 0x4D0000 and the
// pairs "TQ" and "AA"; the two '=' then overwrite "AA", giving "TQ==".
void Base64Encoder::emitGroup(int realBytes) {
    makeRoom(6);
    const unsigned b0 = bytes_[0], b1 = bytes_[1], b2 = bytes_[2];
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    char* o = block_.get() + used_;
    std::memcpy(o, &pairs_[v >> 12], 2);
    std::memcpy(o + 2, &pairs_[v & 0xFFF], 2);
    if (realBytes < 3) o[3] = '=';
    if (realBytes < 2) o[2] = '=';
    used_ += 4;
    column_ += 4;
    lineCheck();
}

void Base64Encoder::Put(unsigned char byte) {
    bytes_[pending_++] = byte;
    if (pending_ == 3) {
        emitGroup(3);
        pending_ = 0;
    }
}

void Base64Encoder::Write(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    // A group begun by an earlier call is completed first, so the loop below starts on a group
    // boundary.
    while (pending_ != 0 && length != 0) {
        Put(*p++);
        --length;
    }
    while (length >= 3) {
        std::size_t groups = length / 3;
        // Rounding up to whole groups stops the batch where a line break is due: from column 0, a
        // lineLength_ of 76 allows 19 groups, and one of 10 allows 3 groups, or 12 characters.
        if (wrap_) {
            // column_ < lineLength_ holds between groups while wrapping
            const auto toBreak = static_cast<std::size_t>((lineLength_ - column_ + 3) / 4);
            if (groups > toBreak) groups = toBreak;
        }
        if (kCodecBlockSize - used_ < 4 + 2) drain();
        // At least 6 bytes are free by now, so fit is 1 or more and each pass makes progress.
        const std::size_t fit = (kCodecBlockSize - used_ - 2) / 4;  // 2 kept for "\r\n"
        if (groups > fit) groups = fit;

        const std::uint16_t* pairs = pairs_;
        char* o = block_.get() + used_;
        for (std::size_t k = 0; k < groups; ++k) {
            const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
            std::memcpy(o, &pairs[v >> 12], 2);
            std::memcpy(o + 2, &pairs[v & 0xFFF], 2);
            p += 3;
            o += 4;
        }
        used_ += groups * 4;
        length -= groups * 3;
        column_ += static_cast<std::int64_t>(groups) * 4;
        lineCheck();
    }
    // The last one or two bytes wait in bytes_ for the next call or for Finish.
    while (length != 0) {
        Put(*p++);
        --length;
    }
    drain();
}

void Base64Encoder::Flush() {
    // Input bytes of an incomplete group stay pending, because padding them here would end the
    // encoding.
    drain();
    out_.Flush();
}

void Base64Encoder::Finish() {
    if (pending_ != 0) {
        // bytes_ may still hold an earlier group, whose bits would otherwise show up in the last
        // character before the padding.
        for (int i = pending_; i < 3; ++i) bytes_[i] = 0;
        emitGroup(pending_);
        pending_ = 0;
    }
    // A line that has just reached its full length was already ended by lineCheck and has column_
    // 0, so it gets no second line end.
    if (column_ != 0) {
        makeRoom(2);
        block_[used_++] = '\r';
        block_[used_++] = '\n';
        column_ = 0;
    }
    Flush();
}

// ---- decoder ----

Base64Decoder::Base64Decoder(ByteSink& out, char char63)
    : char63_(char63), out_(out), block_(new char[kCodecBlockSize]) {
    std::memset(table_, kSkip, sizeof table_);
    // The loop leaves out '/', so a decoder made with '-' as char63 skips any '/' it meets.
    for (int v = 0; v < 63; ++v) {
        table_[static_cast<unsigned char>(kAlphabet[v])] = static_cast<std::uint8_t>(v);
    }
    std::uint8_t& last = table_[static_cast<unsigned char>(char63_)];
    if (last == kSkip) last = 63;
}

Base64Decoder::~Base64Decoder() { drain(); }

void Base64Decoder::drain() {
    if (used_ != 0) {
        out_.Write(block_.get(), used_);
        used_ = 0;
    }
}

void Base64Decoder::makeRoom(std::size_t bytes) {
    if (kCodecBlockSize - used_ < bytes) drain();
}

void Base64Decoder::emitPending() {
    makeRoom(3);
    const unsigned x0 = values_[0], x1 = values_[1], x2 = values_[2], x3 = values_[3];
    char* o = block_.get() + used_;
    std::size_t n = 0;
    // Six-bit values are joined into bytes: 19 and 16, from "TQ", give 19 * 4 + 1 = 77, which is
    // 'M'. The second and third byte need a third and fourth value.
    o[n++] = static_cast<char>(((x0 << 2) | (x1 >> 4)) & 255);
    if (pending_ > 2) o[n++] = static_cast<char>(((x1 << 4) | (x2 >> 2)) & 255);
    if (pending_ > 3) o[n++] = static_cast<char>(((x2 << 6) | x3) & 255);
    used_ += n;
    pending_ = 0;
}

void Base64Decoder::putValue(std::uint8_t value) {
    values_[pending_++] = value;
    if (pending_ == 4) emitPending();
}

void Base64Decoder::Put(char c) {
    const std::uint8_t v = table_[static_cast<unsigned char>(c)];
    // A skipped '=' leaves pending_ unchanged, so padding doesn't close a group; texts padded
    // separately need a Finish between them.
    if (v != kSkip) putValue(v);
}

void Base64Decoder::Write(const char* chars, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(chars);
    const std::uint8_t* table = table_;
    while (length != 0) {
        // The fast loop reads four characters at once and writes past pending_, so it may start
        // only on a group boundary with four characters left.
        if (pending_ != 0 || length < 4) {
            Put(static_cast<char>(*p++));
            --length;
            continue;
        }
        if (kCodecBlockSize - used_ < 3) drain();
        std::size_t groups = length / 4;
        const std::size_t fit = (kCodecBlockSize - used_) / 3;
        if (groups > fit) groups = fit;
        auto* o = reinterpret_cast<unsigned char*>(block_.get() + used_);
        std::size_t k = 0;
        for (; k < groups; ++k) {
            const unsigned a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
            // One test covers all four: real values stay below 64, while kSkip sets both top bits.
            if ((a | b | c | d) & 0xC0) break;
            const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
            o[0] = static_cast<unsigned char>(v >> 16);
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v);
            o += 3;
            p += 4;
        }
        used_ += k * 3;
        length -= k * 4;
        // Only one character is taken, as it may be a good one that opens a split group.
        // "QU\r\nJD" therefore goes through Put six times, after which pending_ is 0 and the fast
        // loop can resume.
        if (k < groups) {
            // a character outside the alphabet within the next four: one step at a time
            Put(static_cast<char>(*p++));
            --length;
        }
    }
    drain();
}

void Base64Decoder::Flush() {
    drain();
    out_.Flush();
}

void Base64Decoder::Finish() {
    if (pending_ != 0) {
        // With a single pending value, the output byte also draws on values_[1], which may hold a
        // value from an earlier group until it is cleared.
        for (int i = pending_; i < 4; ++i) values_[i] = 0;
        emitPending();
    }
    Flush();
}
