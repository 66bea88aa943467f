/*
 * Forwards reads to a connection or to another source and counts the bytes that come back; peeks
 * pass uncounted, since they consume nothing. The counted variant also shrinks each request to
 * what remains, and answers 0 without touching its input once nothing is left.
 */
#include "receive/line_source.h"

#include <algorithm>

#include "net/connection.h"

namespace mime {

int ConnectionLines::counted(int got) noexcept {
    if (got > 0) consumed_ += got;
    return got;
}

int ConnectionLines::ReadLine(char* buffer, int size) { return counted(connection_.ReadLine(buffer, size)); }

int ConnectionLines::PeekByte(char& out) { return connection_.PeekByte(out); }

int ConnectionLines::Read(char* buffer, int size) { return counted(connection_.Read(buffer, size)); }

int CountedLines::capped(int size) const noexcept {
    // The minimum never exceeds size, so the cast back to int loses nothing.
    return static_cast<int>(std::min<std::int64_t>(size, remaining_));
}

int CountedLines::counted(int got) noexcept {
    if (got > 0) {
        // Keeps remaining_ from going below 0, which AtEnd would not recognise as the end.
        const std::int64_t taken = std::min<std::int64_t>(got, remaining_);
        remaining_ -= taken;
        consumed_ += taken;
    }
    return got;
}

int CountedLines::ReadLine(char* buffer, int size) {
    if (size <= 0 || remaining_ == 0) return 0;
    return counted(input_.ReadLine(buffer, capped(size)));
}

int CountedLines::PeekByte(char& out) {
    if (remaining_ == 0) return 0;
    return input_.PeekByte(out);
}

int CountedLines::Read(char* buffer, int size) {
    if (size <= 0 || remaining_ == 0) return 0;
    return counted(input_.Read(buffer, capped(size)));
}

}  // namespace mime
