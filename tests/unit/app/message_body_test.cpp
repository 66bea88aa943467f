// Reading a message body within a limit: a body the writer can't take is refused, not cut short.
// The limits here are small; the send driver's is 4 GiB less one byte.
#include "message_body.h"
#include "platform/file_closer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using File = OwnedFile;

// An unnamed temporary file holding content, positioned at its start.
File fileWith(const std::string& content) {
    File f(std::tmpfile());
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f.get());
        std::rewind(f.get());
    }
    return f;
}

TEST(MessageBody, FileBytesWithinTheLimit) {
    const std::string body(70000, 'x');  // more than one read block
    struct Case {
        const char* name;
        std::string before;
        std::size_t limit;
        bool complete;
    };
    const Case cases[] = {
        {"exactly the limit", "", 70000, true},
        {"one byte over", "", 69999, false},
        {"the text before counts", "ab\r\n\r\n", 70005, false},
        {"text before and room", "ab\r\n\r\n", 70006, true},
        {"text before already over", "abcdef", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = fileWith(body);
        ASSERT_TRUE(f);
        std::string text = c.before;
        EXPECT_EQ(appendFileWithin(f.get(), text, c.limit), c.complete);
        if (c.complete) {
            EXPECT_EQ(text, c.before + body);
        }
        EXPECT_LE(text.size(), std::max(c.limit, c.before.size()));
    }
}

TEST(MessageBody, StreamLinesEndWithCrLfWithinTheLimit) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t limit, lineMax;
        bool complete;
        std::string text;
    };
    const Case cases[] = {
        {"lines and a last one without its end", "a\nbc\nd", 100, 10, true, "a\r\nbc\r\nd\r\n"},
        {"a long line comes in pieces", "abcdefghij\n", 100, 4, true, "abcd\r\nefgh\r\nij\r\n"},
        {"the added CR counts", "a\nbc\n", 7, 10, true, "a\r\nbc\r\n"},
        {"one byte over with the CR", "a\nbc\n", 6, 10, false, "a\r\n"},
        {"a last line without its end over", "a\nbc", 6, 10, false, "a\r\n"},
        {"empty input", "", 0, 10, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = fileWith(c.input);
        ASSERT_TRUE(f);
        std::string text;
        EXPECT_EQ(appendLinesWithin(f.get(), text, c.limit, c.lineMax), c.complete);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
