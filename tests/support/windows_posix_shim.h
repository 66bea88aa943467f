// The few POSIX C library calls that the tests use to set their scene (environment variables,
// private folders), made from the C run-time's own on Windows. The Windows test build includes
// this in every test file (tests/CMakeLists.txt); the program never sees it.
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    // An empty value would remove the variable on Windows; the tests that set one mean "empty".
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }

// The mode is Windows' folder access, which the tests do not look at there.
inline int mkdir(const char* path, int) { return ::_mkdir(path); }

// Symbolic links need a privilege on Windows and are not made by wine: the cases that set them up
// are disabled there (tests/windows_posix_only.cmake); this only lets them compile.
inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}

// Replaces the pattern's trailing XXXXXX with random letters until the folder is new.
inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6) return nullptr;
    static std::random_device random;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
        if (::_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

#endif
