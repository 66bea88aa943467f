// TemporaryFile: a new file of our own that takes the bytes as they are and is gone afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/temporary_file.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(TemporaryFile, HoldsTheBytesUnchangedAndIsRemovedAfterwards) {
    // Line ends of both kinds, a NUL and ^Z (the end of a Windows text file): kept as they are.
    const std::string text("line one\r\nline two\nnul \0 and ^Z \x1a end", 38);
    std::string name;
    std::string other;
    {
        TemporaryFile file;
        TemporaryFile second;
        ASSERT_TRUE(file.created());
        ASSERT_TRUE(second.created());
        name = file.name();
        other = second.name();
        EXPECT_NE(name, other);
        EXPECT_TRUE(std::filesystem::exists(name));
        ASSERT_TRUE(file.writeAndClose(text));
        EXPECT_EQ(contentOf(name), text);
        EXPECT_FALSE(file.writeAndClose("again"));  // closed: nothing more goes in
        EXPECT_EQ(contentOf(name), text);
    }
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
