// MemoryMailbox: a Mailbox whose input operations read a memory buffer instead of a socket, for
// the parser's tests and fuzz target. With a chunk size it hands out at most that many bytes per
// ReadLine or Read, as a slow connection would, so that state kept across reads is exercised.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "receive/mailbox.h"

class MemoryMailbox : public Mailbox {
public:
    MemoryMailbox() = default;
    explicit MemoryMailbox(std::string input, std::size_t chunk = 0) { SetInput(std::move(input), chunk); }

    void SetInput(std::string input, std::size_t chunk = 0) {
        input_ = std::move(input);
        position_ = 0;
        chunk_ = chunk;
    }
    // Parses the whole input: exact size, or dot-terminated with the size as the estimate.
    int ParseAll(int inContent = 0) { return Parse(static_cast<std::int64_t>(input_.size()), inContent); }
    std::size_t Consumed() const { return position_; }
    std::string_view Rest() const { return std::string_view(input_).substr(position_); }

    int Read(char* buffer, int size) override {
        if (size <= 0) return 0;
        std::size_t n = std::min({static_cast<std::size_t>(size), input_.size() - position_, limit()});
        std::memcpy(buffer, input_.data() + position_, n);
        position_ += n;
        return static_cast<int>(n);
    }
    int PeekByte(char& out) override {
        if (position_ >= input_.size()) return 0;
        out = input_[position_];
        return 1;
    }
    int ReadLine(char* buffer, int size) override {
        if (size <= 0 || position_ >= input_.size()) return 0;
        std::size_t n = std::min({static_cast<std::size_t>(size), input_.size() - position_, limit()});
        const void* lf = std::memchr(input_.data() + position_, '\n', n);
        if (lf) n = static_cast<std::size_t>(static_cast<const char*>(lf) - (input_.data() + position_)) + 1;
        std::memcpy(buffer, input_.data() + position_, n);
        position_ += n;
        return static_cast<int>(n);
    }

    // What the tests read of the part list.
    const std::vector<MessagePart>& Parts() const { return parts_; }
    std::string Body() const { return std::string(BodyText(), BodyLength()); }

private:
    std::size_t limit() const { return chunk_ ? chunk_ : input_.size() + 1; }

    std::string input_;
    std::size_t position_ = 0;
    std::size_t chunk_ = 0;
};
