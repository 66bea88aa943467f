// Folders on Windows: FindFirstFile/FindNextFile give each entry's kind, size and times in one
// pass; CreateDirectory makes a folder (its access follows the parent's, as Windows folders do).
#include "platform/directory.h"

#include <windows.h>

#include <memory>

namespace {

struct FindCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using OwnedSearch = std::unique_ptr<void, FindCloser>;

// 100-nanosecond intervals since 1601 to seconds since 1970.
std::int64_t unixSeconds(const FILETIME& time) {
    constexpr std::int64_t kIntervalsPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    const std::uint64_t intervals = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(intervals / kIntervalsPerSecond) - kSecondsFrom1601To1970;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    std::string pattern = path;
    if (!pattern.empty() && !isSeparator(pattern.back()) && pattern.back() != ':') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found{};
    HANDLE first = ::FindFirstFileA(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entry, so an empty one finds nothing at all.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    OwnedSearch search(first);
    do {
        DirectoryEntry entry;
        entry.name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        entry.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isFile = !entry.isDirectory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
        entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.writeTime = unixSeconds(found.ftLastWriteTime);
        entry.changeTime = unixSeconds(found.ftCreationTime);
        entries.push_back(std::move(entry));
    } while (::FindNextFileA(search.get(), &found));
    return true;
}

bool makeDirectory(const std::string& path, bool) {
    if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
