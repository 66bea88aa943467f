#include "receive/save_attachment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "output.h"

namespace {

// Longest extension kept when a name is cut.
constexpr std::size_t kKeptExtensionMax = 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Str joinPath(const Str& directory, const Str& name) {
    if (directory.empty()) return name;
    return directory + Str(kPathSeparator) + name;
}

bool unsafeByte(unsigned char c) {
    return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
}

}  // namespace

Str safeAttachmentName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean)
        if (unsafeByte(static_cast<unsigned char>(c))) c = '_';
    if (clean.empty()) return Str("noname");
    if (clean.find_first_not_of('.') == std::string::npos) clean.assign(clean.size(), '_');
    if (clean.size() > kAttachmentNameMax) {
        std::size_t dot = clean.rfind('.');
        std::string extension;
        if (dot != std::string::npos && dot > 0 && clean.size() - dot <= kKeptExtensionMax)
            extension = clean.substr(dot);
        clean = clean.substr(0, kAttachmentNameMax - extension.size()) + extension;
    }
    return Str(clean);
}

bool saveAttachment(const Str& directory, Str& name, std::string_view data, bool textMode,
                    bool unique) {
    (void)textMode;  // POSIX text files keep their line feeds as they are
    const Str asked = safeAttachmentName(name.view());
    name = asked;
    Str path = joinPath(directory, name);
    File file;
    int error = 0;
    if (!unique) {
        file.reset(std::fopen(path.text(), "wb"));
        error = errno;
    } else {
        // Exclusive creation: a file that appears between a check and the open is never replaced.
        for (int copy = 1;; ++copy) {
            file.reset(std::fopen(path.text(), "wbx"));
            error = errno;
            if (file || error != EEXIST || copy > kMaxUniqueCopies) break;
            name = Str("Copy" + std::to_string(copy) + "_") + asked;
            path = joinPath(directory, name);
        }
    }
    if (!file) {
        errLine("Could not create attachment file: '" + path.str() + "': " + std::strerror(error));
        return false;
    }
    bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    if (!written) error = errno;
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        errLine("Could not write attachment file: '" + path.str() + "': " + std::strerror(error));
        return false;
    }
    return true;
}
