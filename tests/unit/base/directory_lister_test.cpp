/*
 * Builds small folders on disk and checks which paths a DirectoryLister hands out and what its
 * counters hold. Scan runs the search; the results are then drained through collect or counted
 * with Count. Paths are compared as sets, so their order is not checked.
 */
#include "base/directory_lister.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <set>
#include <string>

#include "support/temp_folder.h"

namespace {
class DirectoryListerTest : public ::testing::Test {
protected:
    void write(const std::string& name, std::size_t bytes) { folder_.write(name, std::string(bytes, 'x')); }
    // Takes records until Next answers false, which empties the search result into a set; a path
    // returned twice would not show here.
    std::set<std::string> collect(DirectoryLister& lister) {
        std::set<std::string> names;
        FileRecord r;
        while (lister.Next(r)) names.insert(r.path.str());
        return names;
    }
    testsupport::TempFolder folder_;
    // Refers to folder_, so it must stay declared after it: members are initialised in declaration
    // order.
    const std::string& dir_ = folder_.path();
};
}  // namespace

TEST_F(DirectoryListerTest, ListsMatchingFilesAndCountsWhatTheSearchSaw) {
    write("a.txt", 10);
    write("B.TXT", 20);
    write("c.eml", 5);
    // A folder whose name fits the pattern: it must be neither listed nor counted. The sizes are
    // 10 + 20 = 30 filtered and, with c.eml, 35 unfiltered.
    mkdir((dir_ + "/sub.txt").c_str(), 0755);

    DirectoryLister filtered(true, true);
    filtered.Scan((dir_ + "/*.txt").c_str(), 0, 0);
    EXPECT_EQ(collect(filtered), (std::set<std::string>{dir_ + "/a.txt", dir_ + "/B.TXT"}));
    EXPECT_EQ(filtered.fileCount, 2);  // the system search returned only the matching files
    EXPECT_EQ(filtered.totalSize, 30u);

    DirectoryLister unfiltered(true, false);
    unfiltered.Scan((dir_ + "/*.txt").c_str(), 0, 0);
    EXPECT_EQ(unfiltered.Count(), 2);
    EXPECT_EQ(unfiltered.fileCount, 3);  // every plain file of the folder was seen
    EXPECT_EQ(unfiltered.totalSize, 35u);
}

TEST_F(DirectoryListerTest, SkipsFilesOutsideTheTimeWindow) {
    write("now.txt", 1);
    write("future.txt", 1);
    struct utimbuf times {};
    // About five and a half hours ahead, far enough to fall outside the window although the name
    // matches.
    times.actime = times.modtime = std::time(nullptr) + 20000;
    ASSERT_EQ(utime((dir_ + "/future.txt").c_str(), &times), 0);
    DirectoryLister lister(true, true);
    lister.Scan((dir_ + "/*.txt").c_str(), 0, 0);
    EXPECT_EQ(collect(lister), (std::set<std::string>{dir_ + "/now.txt"}));
}

TEST_F(DirectoryListerTest, FolderModeDescends) {
    mkdir((dir_ + "/one").c_str(), 0755);
    mkdir((dir_ + "/one/two").c_str(), 0755);
    DirectoryLister flat(true, false);
    flat.Scan((dir_ + "/*").c_str(), 1, 0);
    EXPECT_EQ(collect(flat), (std::set<std::string>{dir_ + "/one"}));
    DirectoryLister deep(true, false);
    // Only the last argument differs from the flat scan, and it brings in the nested folder.
    deep.Scan((dir_ + "/*").c_str(), 1, 1);
    EXPECT_EQ(collect(deep), (std::set<std::string>{dir_ + "/one", dir_ + "/one/two"}));
}

TEST_F(DirectoryListerTest, MissingFolderListsNothing) {
    DirectoryLister lister(true, true);
    lister.Scan((dir_ + "/absent/*.txt").c_str(), 0, 0);
    EXPECT_EQ(lister.Count(), 0);
    EXPECT_EQ(lister.fileCount, 0);
}
