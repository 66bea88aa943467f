/*
 * Reads a file through one descriptor, opened with the object and closed with it. A failed open
 * leaves the descriptor negative, which read reports as -1.
 */
#include "platform/binary_file.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/fd_stream.h"
#include "platform/open_flags.h"

BinaryFile::BinaryFile(std::string_view path) {
    fd_ = ::open(std::string(path).c_str(), O_RDONLY | kOpenPrivately);
}

BinaryFile::~BinaryFile() {
    if (fd_ >= 0) ::close(fd_);
}

long BinaryFile::read(char* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    std::size_t filled = 0;
    // With size 10 and blocks of 6 and 4 bytes, filled goes to 6, then 10. An error midway gives
    // -1, not the partial count.
    while (filled < size) {
        long got = readBlock(fd_, buffer + filled, size - filled);
        if (got < 0) return -1;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<long>(filled);
}

std::optional<std::uint64_t> fileSize(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
