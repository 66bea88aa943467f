// NewFile and the file identities: writing under a name without writing through what the folder
// holds there, and telling two names of one file apart from two files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/new_file.h"
#include "unit/app/receive/receive_test_support.h"

using receivetest::readFile;
using receivetest::entriesOf;
using receivetest::TempFolder;
using receivetest::writeFile;

namespace {


// Each test lays out real files, links or folders in a TempFolder, acts on them and checks what is
// then found there. A NewFile is opened by its constructor, written and committed; isOpen tells
// whether the first step worked and error gives the errno. Create puts the bytes under the final
// name at once, while Replace fills a temporary file in the same folder that commit renames.
// fileIdentity follows links and examineEntry does not, and the Replace test needs both to tell a
// replaced link from a followed one.
TEST(NewFile, CreateTakesOnlyAFreeName) {
    TempFolder dir;
    writeFile(dir.file("target"), "kept");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    // A link takes its name whether or not its target exists. If Create followed links, dangling
    // would make the file nowhere, which the check after the loop rules out.
    for (const char* taken : {"target", "link", "dangling"}) {
        NewFile file(dir.file(taken), NewFile::Mode::Create);
        EXPECT_FALSE(file.isOpen()) << taken;
        EXPECT_EQ(file.error(), EEXIST) << taken;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    NewFile file(dir.file("fresh"), NewFile::Mode::Create);
    ASSERT_TRUE(file.isOpen());
    // The final name leads to the open file even before commit, so Create has no rename left to
    // do.
    EXPECT_EQ(file.identity(), fileIdentity(dir.file("fresh")));
    EXPECT_TRUE(file.write("new "));
    EXPECT_TRUE(file.write("bytes"));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readFile(dir.file("fresh")), "new bytes");
    EXPECT_EQ(readFile(dir.file("target")), "kept");
}

TEST(NewFile, ReplaceRenamesOverTheEntryAndNeverFollowsIt) {
    TempFolder dir;
    TempFolder outside;
    writeFile(outside.file("target"), "kept");
    ASSERT_EQ(::symlink(outside.file("target").c_str(), dir.file("link").c_str()), 0);
    writeFile(dir.file("plain"), "old");
    // Both turns see three entries before commit: link, plain and the temporary file. The first
    // turn only changes what link is, not how many names there are.
    for (const char* name : {"link", "plain"}) {
        NewFile file(dir.file(name), NewFile::Mode::Replace);
        ASSERT_TRUE(file.isOpen()) << name;
        EXPECT_TRUE(file.write("new"));
        // Until it is complete the old entry stands.
        EXPECT_EQ(entriesOf(dir.path()).size(), 3u);
        EXPECT_TRUE(file.commit());
        // A rename keeps a file's identity, so the one taken from the open temporary file must now
        // be found under the final name.
        EXPECT_EQ(fileIdentity(dir.file(name)), file.identity());
        // The identity alone would also match through a link; examineEntry does not follow one, so
        // RegularFile shows that the entry itself was replaced.
        EXPECT_EQ(examineEntry(dir.file(name)).kind, EntryKind::RegularFile);
        EXPECT_EQ(readFile(dir.file(name)), "new");
    }
    EXPECT_EQ(readFile(outside.file("target")), "kept");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"link", "plain"}));
}

TEST(NewFile, AnUncommittedOrFailedFileLeavesNothing) {
    TempFolder dir;
    writeFile(dir.file("plain"), "old");
    {
        NewFile created(dir.file("created"), NewFile::Mode::Create);
        NewFile replacing(dir.file("plain"), NewFile::Mode::Replace);
        ASSERT_TRUE(created.isOpen() && replacing.isOpen());
        EXPECT_TRUE(replacing.write("half"));
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"plain"});
    EXPECT_EQ(readFile(dir.file("plain")), "old");

    // A rename that cannot be done (a folder of that name) is reported, the temporary file gone.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
    writeFile(dir.file("folder/inside"), "x");
    NewFile file(dir.file("folder"), NewFile::Mode::Replace);
    ASSERT_TRUE(file.isOpen());
    EXPECT_FALSE(file.commit());
    EXPECT_NE(file.error(), 0);
    // The object is still in scope here, so the failed commit itself has removed the temporary
    // file, without waiting for the destructor.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"folder", "plain"}));

    NewFile missing(dir.file("no/such/folder"), NewFile::Mode::Replace);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.write("x"));
    EXPECT_FALSE(missing.commit());
}

TEST(FileIdentity, TwoNamesOfOneFileAndTwoFiles) {
    TempFolder dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("soft").c_str()), 0);
    // Asserted first, because two empty results would also compare equal below.
    ASSERT_TRUE(fileIdentity(dir.file("a")).has_value());
    EXPECT_EQ(fileIdentity(dir.file("hard")), fileIdentity(dir.file("a")));
    EXPECT_EQ(fileIdentity(dir.file("soft")), fileIdentity(dir.file("a")));
    EXPECT_NE(fileIdentity(dir.file("b")), fileIdentity(dir.file("a")));
    EXPECT_FALSE(fileIdentity(dir.file("none")).has_value());
    EXPECT_FALSE(fileIdentity("").has_value());

    EXPECT_EQ(examineEntry(dir.file("hard")).kind, EntryKind::RegularFile);
    EXPECT_EQ(examineEntry(dir.file("hard")).identity, *fileIdentity(dir.file("a")));
    EXPECT_EQ(examineEntry(dir.file("soft")).kind, EntryKind::Other);
    EXPECT_EQ(examineEntry(dir.path()).kind, EntryKind::Other);
    EXPECT_EQ(examineEntry(dir.file("none")).kind, EntryKind::Missing);
}

TEST(FileIdentity, ResolvedPathsOfDifferentSpellings) {
    TempFolder dir;
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // canonical form.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("linked").c_str()), 0);
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder is shared by the whole process. Only EXPECT may be used until it is
    // restored: a failing ASSERT would return early and leave later tests in a folder that is
    // about to be removed.
    std::filesystem::current_path(dir.path());
    struct Case { std::string path; std::string resolved; };
    const Case cases[] = {
        {"name", real + "/name"},
        {"./name", real + "/name"},
        {"sub/../name", real + "/name"},
        {dir.file("name"), real + "/name"},
        {"linked/name", real + "/sub/name"},
        {"sub/name", real + "/sub/name"},
        {"linked", real + "/linked"},  // the last name stays as written, a link included
        {"sub/.", real + "/sub"},
        {"missing/name", real + "/missing/name"},
        {"/", "/"},
    };
    // The folder part is resolved and the last name is then added unresolved: linked/name becomes
    // sub/name, but linked alone stays linked.
    for (const Case& c : cases) EXPECT_EQ(resolvedPath(c.path), c.resolved) << c.path;
    std::filesystem::current_path(before);
}

}  // namespace
