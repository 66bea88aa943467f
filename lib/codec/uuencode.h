// Streaming uuencode: Uuencoder writes "begin 644 name", data lines of up to 45 bytes
// and the end lines; Uudecoder decodes one line at a time into its own memory stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/str.h"
#include "codec/byte_sink.h"

// The longest file name of a "begin" line; a longer one is cut there, on writing and on reading.
inline constexpr std::size_t kUuNameLimit = 255;
// Bytes per data line; 45 gives the length character 'M' and 60 data characters.
inline constexpr std::size_t kUuLineBytes = 45;

class Uuencoder {
public:
    // On the caller's stream: writes "begin 644 ", fileName without its directory (at most 255
    // characters) and '\n'.
    Uuencoder(ByteSink& out, const Str& fileName);
    // Into a memory stream of its own (it grows past size, which is only the first reservation).
    Uuencoder(const Str& fileName, std::size_t size);
    ~Uuencoder();
    Uuencoder(const Uuencoder&) = delete;
    Uuencoder& operator=(const Uuencoder&) = delete;

    // Lines of at most 45 bytes; a call's last line may be shorter, so callers feed multiples of
    // 45 until the end. Flushes the stream at the end of the call.
    void Encode(const void* bytes, std::size_t length);
    // Writes the line "`" and the line "end", and flushes.
    void End();
    // Characters the memory stream holds now (0 on a caller's stream).
    std::size_t Count() const noexcept { return memory_ ? memory_->Size() : 0; }
    // The memory stream, to send and empty it; null on a caller's stream.
    MemorySink* Memory() noexcept { return memory_.get(); }

    // Setting: when not 0, a line whose length character would be '.' (14 bytes) gets an extra
    // '.' in front, as SMTP and NNTP dot-stuffing needs.
    int dotStuffing = 0;

private:
    void begin(const Str& fileName);
    void drain();

    std::unique_ptr<MemorySink> memory_;
    ByteSink* out_;
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};

class Uudecoder {
public:
    // Reads the mode and the file name from the "begin" line ("begin 644 name"; what does not
    // match is left as mode 0 and an empty name) and opens a memory stream that grows past size.
    Uudecoder(std::string_view beginLine, std::size_t size);

    // Decodes one line without its line end; never reads past length, whatever its count says.
    void DecodeLine(const char* line, long length);
    // Writes one NUL byte to the output (which callers do not count).
    void Close();

    int Mode() const noexcept { return mode_; }
    const Str& FileName() const noexcept { return fileName_; }
    const char* Data() const noexcept { return memory_.Data(); }
    std::size_t Count() const noexcept { return memory_.Size(); }
    MemorySink& Memory() noexcept { return memory_; }

    // Setting: when not 0, a leading '.' of a line is dot-stuffing and skipped.
    int dotStuffed = 0;

private:
    MemorySink memory_;
    Str fileName_;
    int mode_ = 0;
};
