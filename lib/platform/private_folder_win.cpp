// Private folders on Windows: CreateDirectory makes them, and their access follows the parent
// folder's, as Windows folders' does (there is no mode to set). A unique name gets its six
// characters from the system's random generator.
#include "platform/private_folder.h"

#include <windows.h>

#include "platform/paths.h"
#include "platform/random_bytes.h"

namespace {

// Names tried before giving up; each is random, so a clash means someone is guessing.
constexpr int kUniqueNameAttempts = 100;
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool isRealFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A junction or a symbolic link is a reparse point: it is never taken for the folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool ensurePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS && isRealFolder(path);
}

std::optional<std::string> makeUniqueFolder(const std::string& parent, const std::string& prefix) {
    const bool endsInSeparator = !parent.empty() && (parent.back() == '\\' || parent.back() == '/');
    const std::string base = parent + (endsInSeparator ? "" : std::string(1, kSystemPathSeparator)) + prefix;
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        unsigned char random[6];
        if (!randomBytes(random, sizeof random)) return std::nullopt;
        std::string name = base;
        for (unsigned char byte : random) name += kNameLetters[byte % (sizeof kNameLetters - 1)];
        if (::CreateDirectoryA(name.c_str(), nullptr)) return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

bool removeEmptyFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }
