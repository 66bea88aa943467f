// A C stream that closes itself: std::unique_ptr with fclose as its deleter. Code that must know
// whether the last buffered write reached the file closes it itself (std::fclose(file.release()))
// and checks the result; everywhere else the owner closes it on every path out.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;
