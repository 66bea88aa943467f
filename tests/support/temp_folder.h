// TempFolder: a private folder for one test's files, removed with everything in it (folders a
// test made unwritable are made writable again first).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // No mkdtemp on Windows: random names until one is new.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto folder = std::filesystem::temp_directory_path() / ("zelkor-test-" + std::to_string(random()));
            std::error_code failed;
            if (std::filesystem::create_directory(folder, failed)) path_ = folder.string();
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "zelkor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
            if (entry.is_directory(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // A name in the folder, joined with the system's separator (the one the program splits at).
    std::string file(const std::string& name) const { return path_ + kSeparator + name; }

    // Writes a file of exactly these bytes; its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif
    std::string path_;
};

}  // namespace testsupport
