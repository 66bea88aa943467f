/*
 * Checks the way from a comma-separated list to a file with one entry a line. The splitting is
 * tested by itself first, then through the writer, whose output must show the same entries. The
 * last test looks at the folder after a write, since replacing a file can change its mode or leave
 * extra files behind.
 */
#include "receive/list_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/text_file.h"
#include "receive_test_support.h"

TEST(ListFileEntries, SplitsAtCommasOutsideALeadingQuote) {
    struct Case { const char* list; std::vector<std::string> entries; };
    // A quote protects commas only when it opens the entry, blanks aside. So Doe, "John" <j@x>
    // splits after Doe, and the second entry keeps its leading blank. A quote that is never closed
    // holds the rest of the text as one entry.
    const Case cases[] = {
        {"a@x,b@y", {"a@x", "b@y"}},
        {"\"Doe, John\" <j@x>,b@y", {"\"Doe, John\" <j@x>", "b@y"}},
        {" \"Doe, John\" <j@x>", {" \"Doe, John\" <j@x>"}},   // blanks before the quote
        {"a@x,,b@y,", {"a@x", "b@y"}},                        // empty entries are left out
        {"Doe, \"John\" <j@x>", {"Doe", " \"John\" <j@x>"}},  // a quote inside an entry
        {"\"unclosed, quote", {"\"unclosed, quote"}},
        {"", {}},
        {",", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (std::string_view entry : listFileEntries(c.list)) got.emplace_back(entry);
        EXPECT_EQ(got, c.entries) << c.list;
    }
}

TEST(WriteListFile, WritesOneEntryALineOverTheOldContent) {
    receivetest::TempFolder dir;
    const std::string path = dir.file("subscribers.txt");
    receivetest::writeFile(path, "old content that must go\n");
    ASSERT_TRUE(writeListFile("a@x,\"Doe, John\" <j@x>,,b@y", Str(path)));
    const std::string end(kTextLineEnd);  // CR LF on Windows, as its text files have it
    EXPECT_EQ(receivetest::readFile(path), "a@x" + end + "\"Doe, John\" <j@x>" + end + "b@y" + end);
    // An empty list must truncate the file to nothing, without a lone line end that would read as
    // a blank entry.
    ASSERT_TRUE(writeListFile("", Str(path)));
    EXPECT_EQ(receivetest::readFile(path), "");
    // A missing folder is reported as false; the writer does not create it.
    EXPECT_FALSE(writeListFile("a@x", Str(dir.file("no/such/folder/list.txt"))));
}

// The new list replaces the old one whole: its permissions stay, and no temporary file is left.
TEST(WriteListFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    receivetest::TempFolder dir;
    const std::string path = dir.file("private.txt");
    receivetest::writeFile(path, "a@x\n");
    // Owner-only mode differs from what a new file usually gets, so a replacement that did not
    // take over the old mode would show up here.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(writeListFile("a@x,b@y", Str(path)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}
