#include "receive/dot_stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mime {
namespace {

// The first bytes of a line that decide what it is: ".\r\n" is the longest end line.
constexpr int kHeadBytes = 3;
// Lines are dropped in pieces of this size while the rest of the data is drained.
constexpr int kDrainPiece = 4096;

bool isEndLine(std::string_view line) noexcept { return line == ".\n" || line == ".\r\n"; }

}  // namespace

int DotStream::fail(int result) noexcept {
    failure_ = result;
    return result;
}

int DotStream::readHead(char* head, int room) {
    int got = 0;
    while (got < kHeadBytes && got < room && (got == 0 || head[got - 1] != '\n')) {
        const int result = input_.ReadLine(head + got, room - got);
        if (result <= 0) {
            if (got == 0) return fail(result);
            failure_ = result;  // the bytes before the failure are still handed out
            break;
        }
        got += std::min(result, room - got);
    }
    return got;
}

int DotStream::handOut(char* buffer, int size) {
    const std::size_t count = std::min(held_.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, held_.data(), count);
    held_.erase(0, count);
    consumed_ += static_cast<std::int64_t>(count);
    return static_cast<int>(count);
}

int DotStream::ReadLine(char* buffer, int size) {
    if (size <= 0 || ended_) return 0;
    if (!held_.empty()) return handOut(buffer, size);
    if (Failed()) return failure_;
    if (!lineStart_) {
        const int got = input_.ReadLine(buffer, size);
        if (got <= 0) return fail(got);
        const int taken = std::min(got, size);
        consumed_ += taken;
        lineStart_ = buffer[taken - 1] == '\n';
        return taken;
    }
    // A caller with room for the head gets the line in its own buffer, without a copy.
    char scratch[kHeadBytes];
    const bool direct = size >= kHeadBytes;
    char* head = direct ? buffer : scratch;
    const int got = readHead(head, direct ? size : kHeadBytes);
    if (got <= 0) return got;
    if (isEndLine(std::string_view(head, static_cast<std::size_t>(got)))) {
        consumed_ += got;
        ended_ = true;
        return 0;
    }
    lineStart_ = head[got - 1] == '\n';
    const int from = head[0] == '.' ? 1 : 0;
    // Bytes count as consumed when they are handed out (the stuffing "." with the first of them),
    // so that the count never runs ahead of what the caller has.
    if (got == from) {
        consumed_ += got;
        return failure_;  // the input failed right after a stuffing "."
    }
    if (direct) {
        consumed_ += got;
        if (from != 0) std::memmove(buffer, buffer + 1, static_cast<std::size_t>(got - 1));
        return got - from;
    }
    consumed_ += from;
    held_.assign(head + from, static_cast<std::size_t>(got - from));
    return handOut(buffer, size);
}

int DotStream::PeekByte(char& out) {
    if (ended_) return 0;
    if (!held_.empty()) {
        out = held_.front();
        return 1;
    }
    if (Failed()) return failure_;
    return input_.PeekByte(out);
}

int DotStream::Read(char* buffer, int size) { return ReadLine(buffer, size); }

bool DotStream::Drain() {
    char piece[kDrainPiece];
    while (!ended_ && !Failed()) {
        if (ReadLine(piece, kDrainPiece) <= 0) break;
    }
    return ended_;
}

}  // namespace mime
