// Directory search: the entries of one folder with their kind, size and times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
    bool isFile = false;
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;   // seconds since 1970
    std::int64_t changeTime = 0;  // the creation time on Windows; the closest POSIX has to one
};

// The entries of a folder in the order the system returns them ("." and ".." included, as the
// system gives them). False when the folder cannot be opened.
bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// Creates one folder (mode 0700 is for private work folders; 0755 otherwise). True when it exists
// afterwards.
bool makeDirectory(const std::string& path, bool privateFolder = false);

// Seconds since 1970.
std::int64_t currentTime();
