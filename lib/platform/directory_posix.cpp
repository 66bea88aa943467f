// Folders on POSIX: opendir/readdir with stat for each entry, mkdir with a mode.
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace {
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
}  // namespace

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return false;
    while (const dirent* d = ::readdir(dir.get())) {
        DirectoryEntry entry;
        entry.name = d->d_name;
        struct stat st {};
        // The root already ends in a slash: "/" and "etc" give "/etc", "/usr" and "lib" give
        // "/usr/lib".
        std::string full = path == "/" ? "/" + entry.name : path + "/" + entry.name;
        // stat follows symbolic links, so a link to a folder counts as a folder. An entry it can't
        // examine, such as a dangling link, is still listed, with only its name set.
        if (::stat(full.c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isFile = S_ISREG(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.writeTime = st.st_mtime;
            entry.changeTime = st.st_ctime;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

bool makeDirectory(const std::string& path, bool privateFolder) {
    if (::mkdir(path.c_str(), privateFolder ? 0700 : 0755) == 0) return true;
    struct stat st {};
    // errno is tested before stat can overwrite it. A folder that already exists keeps its mode,
    // even when privateFolder is set.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
