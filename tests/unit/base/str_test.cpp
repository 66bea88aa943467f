/*
 * Checks the string class through its handles: null and empty values, sharing between copies,
 * editing, joining, stream input and length limits. Copies share their characters until one of
 * them is changed, so many tests edit one handle and then read the other. Several editing calls
 * return the string, which lets them be chained on a temporary.
 */
#include "base/str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

TEST(Str, NullReadsAsEmpty) {
    Str null;
    EXPECT_TRUE(null.isNull());
    EXPECT_STREQ(null.text(), "");
    EXPECT_EQ(null.length(), 0u);
    std::ostringstream out;
    out << null;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(null + "x", "x");
    EXPECT_EQ("x" + null, "x");
    EXPECT_EQ(null + null, "");
    Str fromNull(static_cast<const char*>(nullptr));
    EXPECT_FALSE(fromNull.isNull());  // an empty representation, not the null Str
    EXPECT_EQ(fromNull, "");
    Str copy(null);
    EXPECT_TRUE(copy.isNull());
}

TEST(Str, SelfAssignmentKeepsValue) {
    Str s("hello");
    Str& alias = s;
    s = alias;
    EXPECT_EQ(s, "hello");
    // The source lies in the very characters being replaced, so they must not be released before
    // they have been copied.
    s = s.text();  // its own characters
    EXPECT_EQ(s, "hello");
    s += s;
    EXPECT_EQ(s, "hellohello");
}

TEST(Str, ChangingOneHandleLeavesTheOther) {
    Str a("Hello");
    Str b = a;
    EXPECT_TRUE(a.sharesWith(b));
    // Appending has to give b its own characters first, or a would change along with it.
    b += "!";
    EXPECT_EQ(a, "Hello");
    Str c = a;
    c.toLower();
    EXPECT_EQ(c, "hello");
    EXPECT_EQ(a, "Hello");
    Str d = a;
    d.trimRight('o');
    EXPECT_EQ(d, "Hell");
    EXPECT_EQ(a, "Hello");
    Str null;
    // Lowering a null Str leaves it null, unlike trimRight, which turns it into an empty one.
    null.toLower();
    EXPECT_TRUE(null.isNull());
}

TEST(Str, Substring) {
    // A start past the end gives an empty string, and the count is cut to what is left: from
    // position 1 of "abc", 100 characters become "bc".
    struct Case { const char* text; std::uint32_t pos, count; const char* expected; };
    const Case cases[] = {{"abc", 10, 5, ""}, {"abc", 1, 100, "bc"}, {"abc", 0, 2, "ab"},
                          {"abc", 3, 1, ""}, {"", 0, 4, ""}};
    for (const auto& c : cases) EXPECT_EQ(Str(c.text).substring(c.pos, c.count), c.expected) << c.text;
}

TEST(Str, ReplaceAll) {
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // third stays, giving "ba" rather than "ab".
    EXPECT_EQ(Str("aaa").replaceAll("aa", "b"), "ba");
    EXPECT_EQ(Str("").replaceAll("a", "b"), "");
    EXPECT_EQ(Str("abc").replaceAll("", "x"), "abc");
    EXPECT_EQ(Str("abc").replaceAll(nullptr, "x"), "abc");
    EXPECT_EQ(Str("abc").replaceAll("b", nullptr), "abc");
    EXPECT_EQ(Str("a,b,,c").replaceAll(",", ""), "abc");
    // The replacement contains the pattern, so inserted text must not be searched again, or the
    // replacing would never end.
    EXPECT_EQ(Str("x@y x@y").replaceAll("x@y", "#x@y"), "#x@y #x@y");
    EXPECT_TRUE(Str().replaceAll("a", "b").isNull());
}

TEST(Str, TrimPadAndReplaceChar) {
    EXPECT_EQ(Str("   ").trimRight(' '), "");
    EXPECT_EQ(Str("a b  ").trimRight(' '), "a b");
    EXPECT_EQ(Str("line\r\r").trimRight('\r'), "line");
    Str null;
    EXPECT_FALSE(null.trimRight(' ').isNull());
    EXPECT_EQ(Str("ab").padTo(5, '-'), "ab---");
    EXPECT_EQ(Str("abcdef").padTo(5, '-'), "abcdef");
    EXPECT_EQ(Str().padTo(2, '*'), "**");
    EXPECT_EQ(Str("a/b/c").replaceChar('/', '_'), "a_b_c");
}

TEST(Str, DirPartAndFileName) {
    // "/file" and "file.txt" both give an empty folder, so the result does not tell the root from
    // no folder at all.
    struct Case { const char* path; const char* dir; const char* name; };
    const Case cases[] = {{"/dir/file.txt", "/dir", "file.txt"}, {"file.txt", "", "file.txt"},
                          {"/file", "", "file"}, {"a/b/", "a/b", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(Str(c.path).dirPart(), c.dir) << c.path;
        EXPECT_EQ(Str(c.path).fileName(), c.name) << c.path;
    }
}

TEST(Str, ConcatenationForms) {
    Str a("ab");
    EXPECT_EQ(a + Str("cd"), "abcd");
    EXPECT_EQ(a + "cd", "abcd");
    EXPECT_EQ(a + 'c', "abc");
    EXPECT_EQ("x" + a, "xab");
    EXPECT_EQ(a, "ab");
    Str b;
    b += 'z';
    EXPECT_EQ(b, "z");
    EXPECT_EQ(Str("abc", 2), "ab");
    // A null pointer wins over the length given with it: nothing is read.
    EXPECT_EQ(Str(nullptr, 3), "");
    EXPECT_EQ(Str('q'), "q");
}

TEST(Str, StreamExtractionReadsWords) {
    std::istringstream in("  first\tsecond\n third");
    Str w;
    in >> w;
    EXPECT_EQ(w, "first");
    in >> w;
    EXPECT_EQ(w, "second");
    in >> w;
    EXPECT_EQ(w, "third");
    // The last word is ended by the end of the stream, not by white space; that read still
    // succeeds, and only the next one fails, leaving w as it was.
    EXPECT_TRUE(in.eof());
    in >> w;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(w, "third");

    std::string longWord(1000, 'x');
    std::istringstream big(longWord);
    big >> w;
    EXPECT_EQ(w.length(), 1000u);
}

// Lengths were 32 bits: a body of 4 GiB and one byte came out as a length of 1, a block of two
// bytes, and the copy of the whole body ran past it. The sum of two lengths is checked before it
// is made, so it can't wrap either.
TEST(Str, JoinedLengthsDoNotWrap) {
#if SIZE_MAX > 0xFFFFFFFFu  // a 32-bit build has no lengths of 4 GiB: the cases below cover it
    constexpr std::size_t kFourGiB = std::size_t{1} << 32;
    EXPECT_EQ(Str::joinedLength(kFourGiB, 1), kFourGiB + 1);
    // In 32 bits this sum would wrap to 0.
    EXPECT_EQ(Str::joinedLength(0xFFFFFFFFu, 1), kFourGiB);
#endif
    EXPECT_EQ(Str::joinedLength(Str::kMaxLength, 0), Str::kMaxLength);
    // The limit itself is still allowed; one more, as in the next line, gives no value.
    EXPECT_EQ(Str::joinedLength(Str::kMaxLength - 5, 5), Str::kMaxLength);
    EXPECT_EQ(Str::joinedLength(Str::kMaxLength - 5, 6), std::nullopt);
    EXPECT_EQ(Str::joinedLength(SIZE_MAX, SIZE_MAX), std::nullopt);
    // Added unchecked, this would wrap to 0 and look like a valid length.
    EXPECT_EQ(Str::joinedLength(1, SIZE_MAX), std::nullopt);
}
