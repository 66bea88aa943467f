// ByteSink (platform/byte_sink.h): the output stream that every encoder and decoder of lib/codec
// writes to, and MemorySink, the in-memory one. Encoders gather their output in blocks and hand it
// over in large writes, so a sink is called once per block, never once per byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_sink.h"

// The memory stream of the codecs. It grows instead of dropping what goes beyond its size, so
// no output is ever lost and callers need not size the buffer exactly. The size they give is only
// a hint for the first reservation.
class MemorySink : public ByteSink {
public:
    MemorySink() = default;
    explicit MemorySink(std::size_t sizeHint) { data_.reserve(sizeHint); }

    void Write(const char* bytes, std::size_t length) override { data_.append(bytes, length); }

    const char* Data() const noexcept { return data_.data(); }
    std::size_t Size() const noexcept { return data_.size(); }
    std::string_view View() const noexcept { return data_; }
    // Empties the stream (keeps the storage), as the MIME writer does after sending its content.
    void Clear() noexcept { data_.clear(); }
    // Hands the bytes over and leaves the stream empty.
    std::string Take() noexcept { return std::exchange(data_, std::string()); }

private:
    std::string data_;
};
