#include "receive/mime_line_input.h"

#include <algorithm>
#include <cstring>

#include "receive/line_source.h"
#include "receive/mime_limits.h"

namespace mime {

// Room beyond the limit given to ReadLine: a reader that adds a LF and a NUL after a full
// buffer still writes inside ours.
constexpr std::size_t kSlack = 2;
// The buffer grows (doubling) only when less than this is free, so reads that come in small
// pieces never make it grow.
constexpr std::size_t kMinimumRead = 4096;

void LineInput::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    std::size_t grown = std::max({bytes, capacity_ * 2, kLineBufferStart});
    std::unique_ptr<char[]> bigger(new char[grown]);  // not zeroed: only what is read is used
    if (length_ != 0) std::memcpy(bigger.get(), buffer_.get(), length_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
}

void LineInput::Push(char c) {
    reserve(length_ + 1 + kSlack);
    buffer_[length_++] = c;
}

int LineInput::Append(std::size_t limit, bool& complete) {
    complete = false;
    if (Failed()) return failure_;
    std::size_t got = 0;
    while (got < limit) {
        // Doubling: a long line costs amortised linear copying.
        std::size_t free = capacity_ > length_ + kSlack ? capacity_ - length_ - kSlack : 0;
        if (free < std::min(limit - got, kMinimumRead)) {
            reserve(std::max(capacity_ * 2, length_ + kSlack + std::min(limit - got, kLineBufferStart)));
            free = capacity_ - length_ - kSlack;
        }
        const std::size_t want = std::min(limit - got, free);
        const int result = source_.ReadLine(buffer_.get() + length_, static_cast<int>(want));
        if (result <= 0) {
            failure_ = result;
            break;
        }
        const std::size_t taken = std::min(static_cast<std::size_t>(result), want);
        length_ += taken;
        got += taken;
        if (buffer_[length_ - 1] == '\n') {
            complete = true;
            break;
        }
    }
    if (got == 0) return Failed() ? failure_ : 0;
    return static_cast<int>(got);
}

}  // namespace mime
