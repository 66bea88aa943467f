// Folder listing and creation, the same on every system (FindFirstFile on Windows, readdir and
// stat on POSIX): each entry's kind, size and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "support/temp_folder.h"

namespace {

// Finds an entry by name because the system lists a folder in no fixed order. The pointer leads
// into the caller's vector and holds only until that vector changes; null means that there is no
// such entry.
const DirectoryEntry* entryNamed(const std::vector<DirectoryEntry>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const DirectoryEntry& e) { return e.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

TEST(ListDirectory, GivesEachEntryWithItsKindSizeAndTimes) {
    testsupport::TempFolder dir;
    ASSERT_TRUE(dir.ok());
    dir.write("five.txt", "12345");
    dir.write("empty", "");
    ASSERT_TRUE(makeDirectory(dir.file("sub")));
    // The folder made with the extra argument must be listed just like the ordinary one.
    ASSERT_TRUE(makeDirectory(dir.file("private"), true));

    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(listDirectory(dir.path(), entries));
    const std::int64_t now = currentTime();
    struct Expected { const char* name; bool isFile; std::uint64_t size; };
    for (const Expected& e : {Expected{"five.txt", true, 5}, Expected{"empty", true, 0}, Expected{"sub", false, 0},
                              Expected{"private", false, 0}}) {
        const DirectoryEntry* entry = entryNamed(entries, e.name);
        // Has to be an ASSERT: the checks below go through the pointer.
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->isFile, e.isFile) << e.name;
        EXPECT_EQ(entry->isDirectory, !e.isFile) << e.name;
        // The size of a folder depends on the file system, so it is compared for files only.
        if (e.isFile) {
            EXPECT_EQ(entry->size, e.size) << e.name;
        }
        // Seconds since 1970 on every system: made a moment ago.
        EXPECT_LE(std::abs(entry->writeTime - now), 3600) << e.name;
        // An hour of slack absorbs clock differences between the test and the file system, yet
        // still exposes a time counted from another epoch: one that starts in 1601 would be off by
        // more than eleven billion seconds.
        EXPECT_LE(std::abs(entry->changeTime - now), 3600) << e.name;
    }
}

TEST(ListDirectory, AMissingFolderOrAFileIsNoListing) {
    testsupport::TempFolder dir;
    dir.write("file", "x");
    std::vector<DirectoryEntry> entries;
    EXPECT_FALSE(listDirectory(dir.file("missing"), entries));
    // A path that exists but is a file fails like a missing one, and neither call leaves anything
    // in entries.
    EXPECT_FALSE(listDirectory(dir.file("file"), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(MakeDirectory, AnExistingFolderIsFineAFileInTheWayIsNot) {
    testsupport::TempFolder dir;
    ASSERT_TRUE(makeDirectory(dir.file("again")));
    // Success means that the folder is there afterwards, not that this call made it, so callers
    // need not check first.
    EXPECT_TRUE(makeDirectory(dir.file("again")));
    dir.write("taken", "x");
    EXPECT_FALSE(makeDirectory(dir.file("taken")));
    // The parent "no" does not exist: makeDirectory makes the last folder of a path and not those
    // above it.
    EXPECT_FALSE(makeDirectory(dir.file("no") + "/such/folder"));
}

}  // namespace
