#include "receive/list_file.h"

#include <gtest/gtest.h>

#include "receive_test_support.h"

TEST(ListFileEntries, SplitsAtCommasOutsideALeadingQuote) {
    struct Case { const char* list; std::vector<std::string> entries; };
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
    EXPECT_EQ(receivetest::readFile(path), "a@x\n\"Doe, John\" <j@x>\nb@y\n");
    ASSERT_TRUE(writeListFile("", Str(path)));
    EXPECT_EQ(receivetest::readFile(path), "");
    EXPECT_FALSE(writeListFile("a@x", Str(dir.file("no/such/folder/list.txt"))));
}
