// BinaryFile: a file read as it is, block by block, for the parts of a message that are streamed
// from disk. It owns its descriptor and closes it when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class BinaryFile {
public:
    // Opens the file for reading without any translation; isOpen tells whether that worked.
    explicit BinaryFile(std::string_view path);
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }

    // Fills the buffer as far as the file allows (several reads when one returns short): the
    // count, which is below size only at the end of the file, or -1 on a read error.
    long read(char* buffer, std::size_t size);

private:
    int fd_ = -1;
};

// The size in bytes of a regular file, or nothing when it can't be examined.
std::optional<std::uint64_t> fileSize(std::string_view path);
