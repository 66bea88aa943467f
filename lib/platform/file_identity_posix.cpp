// Which file a name stands for, on POSIX: stat, lstat and realpath.
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// realpath called with a null buffer returns memory from malloc, so it must be released with free,
// not delete.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// realpath of an existing path; nothing when it cannot be resolved.
std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string joined(const std::string& folder, const std::string& name) {
    // The root already ends in its separator: "/" and "etc" give "/etc", not "//etc".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> openFileIdentity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identityOf(st);
}

EntryState examineEntry(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
    return {S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other, identityOf(st)};
}

std::string resolvedPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A bare "x" lies in "."; "/x" keeps "/" as its folder, since cutting at the slash would leave
    // an empty one; "a/b/x" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These endings name a folder rather than an entry in it, so the whole path is resolved:
    // "/a/b/.." becomes "/a" when b is a plain folder, where joining would leave the ".." in.
    if (name.empty() || name == "." || name == "..") {
        if (auto whole = realPath(path)) return *whole;
    } else if (auto resolvedFolder = realPath(folder)) {
        return joined(*resolvedFolder, name);
    }
    if (!path.empty() && path[0] == '/') return path;
    // A relative path is put behind the current folder: "sub/x" in "/home" gives "/home/sub/x", or
    // "./sub/x" if that folder can't be resolved.
    const auto here = realPath(".");
    return joined(here ? *here : std::string("."), path);
}
