#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <aclapi.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/open_flags.h"

namespace {

// Temporary names tried before giving up; each is random, so a clash means someone is guessing.
constexpr int kTemporaryNameAttempts = 100;

#ifdef _WIN32
// Windows creates a new name only where nothing, a link included, has it.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | kOpenPrivately;
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenPrivately;
#endif
constexpr int kCreateMode = kNewFileMode;

// Puts the complete file in place of the name. Windows' rename refuses an existing name, so the
// entry is replaced there by MoveFileEx, which, like rename, replaces a link and not its target.
int replaceEntry(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
#else
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("\\/:");
#else
    const std::size_t slash = path.rfind('/');
#endif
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
    if (std::optional<FileIdentity> identity = openFileIdentity(fd_)) identity_ = *identity;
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

#ifdef _WIN32
// A Windows file's access is its access list, not a mode: the new file gets the old one's list,
// protected from the folder's inherited entries when the old one was.
bool NewFile::keepPermissions() {
    if (fd_ < 0) return false;
    const DWORD attributes = ::GetFileAttributesA(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(path_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    struct LocalFreer {
        void operator()(void* memory) const { ::LocalFree(memory); }
    };
    const std::unique_ptr<void, LocalFreer> owned(descriptor);  // list points into it
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool isProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return ::SetNamedSecurityInfoA(writing_.data(), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr) ==
           ERROR_SUCCESS;
}
#else
bool NewFile::keepPermissions() {
    if (fd_ < 0) return false;
    struct stat old {};
    if (::stat(path_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    return ::fchmod(fd_, old.st_mode & 07777) == 0;
}
#endif

bool NewFile::write(std::string_view bytes) {
    if (fd_ < 0 || error_ != 0) return false;
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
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
    if (error_ == 0 && writing_ != path_) error_ = replaceEntry(writing_, path_);
    if (error_ != 0) {
        ::unlink(writing_.c_str());
        return false;
    }
    committed_ = true;
    return true;
}
