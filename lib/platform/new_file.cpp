#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

// Temporary names tried before giving up; each is random, so a clash means someone is guessing.
constexpr int kTemporaryNameAttempts = 100;

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// As fopen creates files: what the user's umask leaves of read and write for everyone.
constexpr mode_t kCreateMode = 0666;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string temporaryName(const std::string& path) {
    static std::random_device random;
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return folderOf(path) + ".zelkor-" + suffix + ".tmp";
}

}  // namespace

NewFile::NewFile(std::string path, Mode mode) : path_(std::move(path)) {
    if (mode == Mode::Create) {
        writing_ = path_;
        fd_ = ::open(writing_.c_str(), kCreateFlags, kCreateMode);
        if (fd_ < 0) error_ = errno;
    } else {
        for (int attempt = 0; attempt < kTemporaryNameAttempts && fd_ < 0; ++attempt) {
            writing_ = temporaryName(path_);
            fd_ = ::open(writing_.c_str(), kCreateFlags, kCreateMode);
            if (fd_ < 0) error_ = errno;
            if (fd_ < 0 && error_ != EEXIST) break;
        }
    }
    if (fd_ < 0) return;
    error_ = 0;
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

NewFile::~NewFile() {
    if (!committed_) discard();
}

void NewFile::discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(writing_.c_str());
}

bool NewFile::keepPermissions() {
    if (fd_ < 0) return false;
    struct stat old {};
    if (::stat(path_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    return ::fchmod(fd_, old.st_mode & 07777) == 0;
}

bool NewFile::write(std::string_view bytes) {
    if (fd_ < 0 || error_ != 0) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool NewFile::commit() {
    if (fd_ < 0 || committed_) return committed_;
    const int closed = ::close(fd_);
    if (error_ == 0 && closed != 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && writing_ != path_ && ::rename(writing_.c_str(), path_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        ::unlink(writing_.c_str());
        return false;
    }
    committed_ = true;
    return true;
}
