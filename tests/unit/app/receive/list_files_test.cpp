/*
 * Checks which files a mail user can fetch from the list's folder. The name is judged first as
 * plain text, then against a real folder with links and a subfolder in it, and last the index is
 * compared with what may be served. Names and links need separate cases because a harmless name
 * can still lead outside through a link.
 */
#include "receive/list_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "receive_test_support.h"

TEST(ListFiles, NamesThatCouldLeaveTheFolderAreRefused) {
    struct Case { const char* name; bool allowed; };
    // "a..b" is a single plain name, yet its two dots in a row are enough for a refusal. The
    // backslash counts as a separator too, and an extension is not required.
    const Case cases[] = {
        {"report.txt", true},    {"a..b", false},        {"../etc/passwd", false}, {"sub/file.txt", false},
        {"sub\\file.txt", false}, {".hidden", false},     {".", false},             {"", false},
        {"report", true},         {"/etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fetchNameAllowed(c.name), c.allowed) << c.name;
}

TEST(ListFiles, OnlyTheFolderOwnFilesAreServed) {
    receivetest::TempFolder top;
    receivetest::TempFolder outside;
    // The folder sits one level down so that "../files/report.txt" leads back to a real, servable
    // file. It must be refused all the same.
    const std::string folder = top.file("files");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    receivetest::writeFile(folder + "/report.txt", "the report\n");
    receivetest::writeFile(outside.file("secret.txt"), "secret\n");
    ASSERT_EQ(::symlink(outside.file("secret.txt").c_str(), (folder + "/secret.txt").c_str()), 0);
    // A relative link target is resolved from the link's own folder, so this one stays inside and
    // is served.
    ASSERT_EQ(::symlink("report.txt", (folder + "/latest.txt").c_str()), 0);
    ASSERT_EQ(::symlink("missing.txt", (folder + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(::mkdir((folder + "/sub.d").c_str(), 0700), 0);
    struct Case { const char* name; bool served; };
    const Case cases[] = {
        {"report.txt", true}, {"latest.txt", true}, {"secret.txt", false}, {"dangling.txt", false},
        {"sub.d", false},     {"none.txt", false},  {"../files/report.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(servableFile(Str(folder), c.name).empty(), !c.served) << c.name;
    }
    // Without a folder nothing is served, even under an allowed name.
    EXPECT_EQ(servableFile(Str(""), "report.txt"), "");
    const std::string index = fileIndex(Str(folder)).str();
    EXPECT_EQ(index.rfind("FILE INDEX:\r\n\r\n", 0), 0u) << index;
    // The line feed before and the blank after pin the whole name at the start of a line.
    EXPECT_NE(index.find("\nreport.txt "), std::string::npos) << index;
    EXPECT_NE(index.find("\nlatest.txt "), std::string::npos) << index;
    EXPECT_EQ(index.find("secret"), std::string::npos) << index;
    EXPECT_EQ(index.find("sub.d"), std::string::npos) << index;
    EXPECT_EQ(index.substr(index.size() - 2), "\r\n");
}
