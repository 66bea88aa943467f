// Which file a name stands for, on Windows: the volume serial number and file index of an open
// handle, the entry's attributes without following a reparse point (a symbolic link or junction),
// and the full path of the folder with its links resolved.
#include "platform/file_identity.h"

#include <io.h>
#include <windows.h>

#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Opens an entry only to look at it; folders need backup semantics to be opened at all.
OwnedHandle openForQuery(const std::string& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, flags, nullptr);
    return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::optional<FileIdentity> identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The absolute form of a path, "." and ".." taken out; the path itself when that fails.
std::string fullPath(const std::string& path) {
    const DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::string out(size, '\0');
    const DWORD written = ::GetFullPathNameA(path.c_str(), size, out.data(), nullptr);
    if (written == 0 || written >= size) return path;
    out.resize(written);
    return out;
}

// The path of an existing folder with its links resolved, as the system names it; nothing when
// it can't be opened.
std::optional<std::string> finalPath(const std::string& folder) {
    OwnedHandle handle = openForQuery(folder, true);
    if (!handle) return std::nullopt;
    const DWORD size = ::GetFinalPathNameByHandleA(handle.get(), nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0) return std::nullopt;
    std::string out(size, '\0');
    const DWORD written = ::GetFinalPathNameByHandleA(handle.get(), out.data(), size, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= size) return std::nullopt;
    out.resize(written);
    constexpr std::string_view kLongPrefix = "\\\\?\\";  // \\?\C:\... for a drive's path
    if (out.compare(0, kLongPrefix.size(), kLongPrefix) == 0 && out.size() > kLongPrefix.size() + 1 &&
        out[kLongPrefix.size() + 1] == ':') {
        out.erase(0, kLongPrefix.size());
    }
    return out;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return identityOf(openForQuery(path, true).get());
}

std::optional<FileIdentity> openFileIdentity(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1) return std::nullopt;
    return identityOf(reinterpret_cast<HANDLE>(handle));
}

EntryState examineEntry(const std::string& path) {
    if (path.empty()) return {};
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    const bool plain = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
    OwnedHandle handle = openForQuery(path, false);
    std::optional<FileIdentity> identity = identityOf(handle.get());
    if (!identity) return {};
    const bool disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    return {plain && disk ? EntryKind::RegularFile : EntryKind::Other, *identity};
}

std::string resolvedPath(const std::string& path) {
    const std::string full = fullPath(path.empty() ? std::string(".") : path);
    std::size_t cut = full.size();
    while (cut > 0 && !isSeparator(full[cut - 1])) --cut;
    if (cut == 0) return full;
    const std::string name = full.substr(cut);
    std::string folder = full.substr(0, cut);
    // The folder without its last separator, except for a drive's root ("c:\").
    if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == ':')) folder.pop_back();
    if (name.empty()) {
        if (auto whole = finalPath(folder)) return *whole;
        return full;
    }
    std::optional<std::string> resolvedFolder = finalPath(folder);
    if (!resolvedFolder) return full;
    const bool endsInSeparator = !resolvedFolder->empty() && isSeparator(resolvedFolder->back());
    return *resolvedFolder + (endsInSeparator ? "" : "\\") + name;
}
