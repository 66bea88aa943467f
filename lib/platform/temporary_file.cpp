/*
 * Creates a uniquely named file, lets its text be written once and removes it at the end of the
 * object's life. The constructor opens the file, writeAndClose fills and closes it, and the
 * destructor closes it if still open, then deletes it by name. An empty name_ means there is
 * nothing to delete.
 */
#include "platform/temporary_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/random_bytes.h"
#else
#include <unistd.h>
#endif

#include "platform/process.h"

namespace {

#ifdef _WIN32
// Random names tried before giving up; a clash means someone is guessing.
constexpr int kNameAttempts = 100;

std::string temporaryFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return ".\\";
    return std::string(folder, length);  // ends in '\'
}

// Creates a new file under a random name; the descriptor, or -1.
int createTemporary(std::string& name) {
    const std::string folder = temporaryFolder();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        unsigned char random[8];
        if (!randomBytes(random, sizeof random)) return -1;
        char suffix[2 * sizeof random + 1];
        for (std::size_t i = 0; i < sizeof random; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
        name = folder + "zelkor" + suffix + ".tmp";
        // _O_EXCL makes the open fail if the name exists, so a file already there is never taken
        // over; only that clash earns another name.
        const int fd = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                               _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
#else
int createTemporary(std::string& name) {
    std::string folder = environmentVariable("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    name = folder + "/zelkorXXXXXX";
    // mkstemp writes the characters it chose over the X's in name itself.
    return ::mkstemp(name.data());
}
#endif

}  // namespace

TemporaryFile::TemporaryFile() {
    fd_ = createTemporary(name_);
    // On Windows name_ could still hold a clashing file's name, which the destructor would delete.
    if (fd_ < 0) name_.clear();
}

TemporaryFile::~TemporaryFile() {
    closeFile();
    if (!name_.empty()) removeFile(name_.c_str());
}

bool TemporaryFile::writeAndClose(std::string_view text) {
    if (fd_ < 0) return false;
    while (!text.empty()) {
        const auto n = ::write(fd_, text.data(), std::min<std::size_t>(text.size(), 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return closeFile();
}

bool TemporaryFile::closeFile() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Forgotten even when close fails, so that no descriptor is closed twice; closed_ keeps
    // created() true.
    fd_ = -1;
    closed_ = true;
    return result == 0;
}
