/*
 * Walks a folder, recursively if asked, and queues a record for each entry that passes the type,
 * name and time tests. Scan adds to the queue without clearing it, and Next drains it, oldest
 * record first.
 */
#include "base/directory_lister.h"

#include <vector>

#include "base/wildcard.h"
#include "platform/directory.h"

namespace {
// Seconds kept in the records' 32-bit field.
std::int32_t clampTime(std::int64_t t) {
    return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(t);
}
}  // namespace

DirectoryLister::DirectoryLister(bool plain, bool systemFilter)
    : latestTime(clampTime(currentTime() + 10000)), plain_(plain), systemFilter_(systemFilter) {}

void DirectoryLister::Scan(const Str& pathPattern, int mode, int depth) {
    // Only the outermost call resets the totals; nested calls add to them.
    if (level_++ == 0) {
        totalSize = 0;
        fileCount = 0;
    }
    // A pattern without a folder means the current folder; records then carry bare names.
    bool hasFolder = pathPattern.view().find(kPathSeparator) != std::string_view::npos;
    Str dir = pathPattern.dirPart();
    Str namePattern = pathPattern.fileName();
    std::string searchDir = !hasFolder ? "." : dir.empty() ? std::string(1, kPathSeparator) : dir.str();
    Str prefix = hasFolder ? dir + kPathSeparator : Str("");

    std::vector<DirectoryEntry> entries;
    listDirectory(searchDir, entries);
    // Counts up to 0: -2 gives -1, then 0, so two levels are entered. A positive depth is passed
    // on unchanged.
    int nextDepth = depth < 0 ? depth + 1 : depth;
    for (const DirectoryEntry& e : entries) {
        if (plain_ && systemFilter_ && !matchWildcard(e.name.c_str(), namePattern.text(), true, true))
            continue;
        if (e.isFile) {
            // Counted before the name and time tests below, so the totals can exceed what is
            // queued.
            totalSize += static_cast<std::uint32_t>(e.size);
            ++fileCount;
        }
        if (mode == 0 ? !e.isFile : !e.isDirectory) continue;
        // Skips "." and "..", which would send the recursion back into the same folder or its
        // parent.
        if (e.isDirectory && !e.name.empty() && e.name.back() == '.') continue;
        Str entryPath = prefix + e.name.c_str();
        // Queues the contents of a folder ahead of the folder itself.
        if (mode == 2 && depth != 0) Scan(entryPath + kPathSeparator + namePattern, mode, nextDepth);
        std::int64_t t = e.writeTime != 0 ? e.writeTime : e.changeTime;
        if (matchWildcard(e.name.c_str(), namePattern.text(), true, plain_) && t > earliestTime &&
            t < latestTime)
            found_.Push(FileRecord{entryPath, static_cast<std::uint32_t>(e.size), clampTime(t)});
        if (mode != 2 && depth != 0 && e.isDirectory)
            Scan(entryPath + kPathSeparator + namePattern, mode, nextDepth);
    }
    --level_;
}
