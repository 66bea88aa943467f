// Streaming base64 (RFC 2045 alphabet): an encoder and a decoder that write to a
// ByteSink. Both gather their output in a block buffer of their own and hand it to the sink in
// large writes: when the block is full, at the end of every Write, on Flush and on Finish (Put
// alone never calls the sink, so feeding single bytes costs no virtual call per byte). Write gives
// exactly the bytes that Put would give for each byte in turn, however the input is split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/byte_sink.h"

// Size of the encoders' and decoders' own output blocks.
inline constexpr std::size_t kCodecBlockSize = 64 * 1024;

class Base64Encoder {
public:
    // lineLength above 0: a "\r\n" after every line of that many characters (a line ends as soon as
    // its length reaches lineLength, so lengths that are not a multiple of 4 give lines of the next
    // multiple of 4). 0 or below: no line breaks; Finish still ends the output with "\r\n" when it
    // wrote anything, as the SMTP login needs (it login takes takes the first word of the result).
    Base64Encoder(ByteSink& out, int lineLength, char char63 = '/');
    ~Base64Encoder();  // hands buffered output to the sink; does not Finish
    Base64Encoder(const Base64Encoder&) = delete;
    Base64Encoder& operator=(const Base64Encoder&) = delete;

    void Put(unsigned char byte);
    void Write(const void* bytes, std::size_t length);
    // Hands the buffered output to the sink without ending the encoding.
    void Flush();
    // Pads and writes the last group, ends a partly filled line with "\r\n", flushes the sink. The
    // encoder is then ready for a new encoding.
    void Finish();

private:
    void emitGroup(int realBytes);
    void lineCheck();
    void makeRoom(std::size_t bytes);
    void drain();

    // The encoder's state, then the output block.
    std::int32_t wrap_;
    int pending_ = 0;
    std::int64_t column_ = 0;  // 64-bit: unwrapped output may pass 2^31 characters
    int lineLength_;
    unsigned char bytes_[3] = {0, 0, 0};
    char char63_;
    ByteSink& out_;
    const std::uint16_t* pairs_;  // two output characters for each 12-bit value
    std::unique_ptr<std::uint16_t[]> ownPairs_;  // only when char63 is not '/'
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};

class Base64Decoder {
public:
    // 'A'-'Z', 'a'-'z', '0'-'9', '+' and char63 are the alphabet; every other character (line
    // ends, '=', blanks, garbage) is skipped. If char63 is itself a letter, a digit or '+', that
    // character keeps its standard value.
    explicit Base64Decoder(ByteSink& out, char char63 = '/');
    ~Base64Decoder();  // hands buffered output to the sink; does not Finish
    Base64Decoder(const Base64Decoder&) = delete;
    Base64Decoder& operator=(const Base64Decoder&) = delete;

    void Put(char c);
    void Write(const char* chars, std::size_t length);
    void Flush();
    // Emits the bytes of a last incomplete group (1 or 2 pending values give one byte, 3 give two)
    // and flushes the sink.
    void Finish();

private:
    void putValue(std::uint8_t value);
    void emitPending();
    void makeRoom(std::size_t bytes);
    void drain();

    int pending_ = 0;
    std::uint8_t values_[4] = {0, 0, 0, 0};
    char char63_;
    ByteSink& out_;
    std::uint8_t table_[256];  // 6-bit value of each character, kSkip for the rest
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};
