// Private folders of the web mail: the work folder made or accepted, one folder of its own for
// each request's uploads, and its removal only once it is empty. Runs on both systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/private_folder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, TheWorkFolderIsMadeOrAcceptedButNeverAFile) {
    testsupport::TempFolder top;
    const std::string work = top.file("work");
    ASSERT_TRUE(ensurePrivateFolder(work));
    EXPECT_TRUE(fs::is_directory(work));
#ifndef _WIN32  // a Windows folder's access is its parent's: there is no mode to look at
    EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    EXPECT_TRUE(ensurePrivateFolder(work));  // there already: accepted as it is
    EXPECT_FALSE(ensurePrivateFolder(top.write("file", "x")));
    EXPECT_FALSE(ensurePrivateFolder(top.file("missing") + kSystemPathSeparator + "work"));
    EXPECT_FALSE(ensurePrivateFolder(""));
}

TEST(PrivateFolder, EachUploadFolderIsNewAndInsideItsParent) {
    testsupport::TempFolder top;
    std::set<std::string> made;
    for (int i = 0; i < 5; ++i) {
        const std::optional<std::string> folder = makeUniqueFolder(top.path(), "upload-");
        ASSERT_TRUE(folder);
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
        EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(top.path())) << *folder;
        const std::string name = fs::path(*folder).filename().string();
        EXPECT_EQ(name.size(), 13u) << name;  // the prefix and six characters
        EXPECT_EQ(name.rfind("upload-", 0), 0u) << name;
        made.insert(*folder);
    }
    EXPECT_EQ(made.size(), 5u);
    EXPECT_FALSE(makeUniqueFolder(top.file("missing"), "upload-"));
}

TEST(PrivateFolder, OnlyAnEmptyFolderIsRemoved) {
    testsupport::TempFolder top;
    const std::optional<std::string> folder = makeUniqueFolder(top.path(), "upload-");
    ASSERT_TRUE(folder);
    const std::string file = *folder + kSystemPathSeparator + "left.txt";
    { std::ofstream(file) << "x"; }
    EXPECT_FALSE(removeEmptyFolder(*folder));
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);
    EXPECT_TRUE(removeEmptyFolder(*folder));
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_FALSE(removeEmptyFolder(*folder));
}

}  // namespace
