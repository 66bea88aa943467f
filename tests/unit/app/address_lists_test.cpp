/*
 * Checks the readers of address lists, alias files and alternative text against small files
 * written into a temporary folder. The fixture's file() writes the content and hands back the path
 * for the reader under test. Alias results arrive in lists reached through free functions, so that
 * test clears them first.
 */
#include "address_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace {
class AddressListsTest : public ::testing::Test {
protected:
    Str file(const std::string& name, const std::string& content) { return Str(folder_.write(name, content)); }
    testsupport::TempFolder folder_;
    // Refers to a string held by folder_, so folder_ must stay declared before it.
    const std::string& dir_ = folder_.path();
};
}  // namespace

TEST_F(AddressListsTest, ListFileSkipsCommentsAndTrims) {
    Str f = file("to.txt", "a@x\r\n\n#b@x\n\\skip\n\rcr\nc@x  \r\nlast@x");
    EXPECT_EQ(readListFile(f, false), "a@x,c@x,last@x");
    EXPECT_EQ(readListFile(f, true), "a@x,#b@x,c@x,last@x");
    EXPECT_EQ(readListFile(Str(dir_ + "/missing"), false), "");
    EXPECT_EQ(readListFile(Str(""), false), "");
}

TEST_F(AddressListsTest, ListFileWithNulBytesAndLongLines) {
    // The length 13 is given because the plain constructor would stop at the NUL after a@x.
    std::string withNul("a@x\0junk\nb@x\n", 13);
    EXPECT_EQ(readListFile(file("nul.txt", withNul), false), "a@x,b@x");
    std::string longLine(5000, 'y');
    Str joined = readListFile(file("long.txt", longLine + "\nz@x\n"), false);
    EXPECT_EQ(joined.length(), 5000u + 4 + 4);  // five pieces of the long line, each an entry, then z@x
}

TEST_F(AddressListsTest, AliasFilePairsNamesAndValues) {
    aliasNames().Clear();
    aliasValues().Clear();
    readAliasFile(file("aliases", "# comment\n\\skip\nstaff: a@x,b@x # team\nboss:\tc@x\nnocolon\n"
                                  ":novalue\nempty:   \nlong: " + std::string(400, 'v') + "\n"));
    std::vector<std::string> names, values;
    for (const Str& n : aliasNames()) names.push_back(n.str());
    for (const Str& v : aliasValues()) values.push_back(v.str());
    // The long line is read in pieces of 254 characters: its first piece still pairs.
    EXPECT_EQ(names, (std::vector<std::string>{"staff", "boss", "long"}));
    // The line "long: " is cut at 254 characters, six of them name, colon and blank, which leaves
    // 248.
    EXPECT_EQ(values, (std::vector<std::string>{"a@x,b@x ", "c@x", std::string(248, 'v')}));
}

TEST_F(AddressListsTest, AlternativeTextEndsLinesWithCrLf) {
    EXPECT_EQ(readAlternativeText(file("alt.txt", "one\ntwo\r\nthree")), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(readAlternativeText(Str(dir_ + "/missing")), "");
}
