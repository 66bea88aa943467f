// OwnedFile: the stream is closed when its owner goes, on every path out, so that the bytes still
// in its buffer reach the file.
#include "platform/file_closer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace {

TEST(OwnedFile, ClosesOnEveryPathOut) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    struct Case { const char* name; bool throws; };
    for (const Case c : {Case{"returned.txt", false}, Case{"thrown.txt", true}}) {
        const std::string path = folder.file(c.name);
        try {
            OwnedFile file(std::fopen(path.c_str(), "w"));
            ASSERT_TRUE(file);
            std::fputs("buffered", file.get());  // still in the stream's buffer
            if (c.throws) throw std::runtime_error("out");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(folder.read(c.name), "buffered") << c.name;
    }
    OwnedFile none;  // an owner of nothing closes nothing
}

}  // namespace
