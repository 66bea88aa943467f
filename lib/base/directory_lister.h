// DirectoryLister: collects the entries of a folder that match a wildcard pattern, with their
// sizes and times, and counts the plain files it saw.
#pragma once

#include <cstdint>

#include "base/queue.h"
#include "base/str.h"

struct FileRecord {
    Str path;
    std::uint32_t size = 0;
    std::int32_t time = 0;  // seconds since 1970
};

class DirectoryLister {
public:
    // plain: the pattern's only special character is '*'. systemFilter: with plain, only entries
    // matching the pattern are looked at (and counted) at all.
    DirectoryLister(bool plain, bool systemFilter);
    virtual ~DirectoryLister() = default;

    // Mode 0 lists plain files, other modes folders (mode 2 descends before examining an entry).
    // Depth 0 stays in the folder; a negative depth descends that many levels; a positive one
    // without limit.
    void Scan(const Str& pathPattern, int mode, int depth);

    std::int32_t Count() const { return found_.Count(); }
    // 1 with the oldest record taken out, 0 when none is left.
    int Next(FileRecord& out) { return found_.PopFirst(out); }

    std::int32_t earliestTime = 0;  // exclusive
    std::int32_t latestTime = 0;    // exclusive; now + 10,000 seconds at construction
    std::uint32_t totalSize = 0;    // bytes of the plain files seen by the last top-level scan
    std::int32_t fileCount = 0;     // plain files seen by the last top-level scan

private:
    Queue<FileRecord> found_;
    bool plain_;
    bool systemFilter_;
    int level_ = 0;
};
