// The part sink of a receive job: each named part becomes its file while it is decoded, only a
// part that ended whole stays, and what became of each file waits, in order, for the display.
#include "receive/part_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "receive_test_support.h"

using receivetest::readFile;
using receivetest::entriesOf;
using receivetest::TempFolder;

namespace {


// Gives one part to the sink in pieces, as the parser would.
bool givePart(PartFiles& files, const char* name, const std::vector<std::string>& pieces, mime::PartEnd end) {
    if (!files.Begin(Str(name), Str("application/octet-stream"))) return false;
    for (const std::string& piece : pieces) files.Write(piece);
    files.End(end);
    return true;
}

}  // namespace

TEST(PartFiles, WholePartsStayAndTheRestLeaveNothing) {
    TempFolder dir;
    ExtractionGuard guard;
    PartFiles files(Str(dir.path()), false, guard);
    const std::string large(600 * 1024, 'L');  // more than one write
    EXPECT_FALSE(givePart(files, "", {"inline text"}, mime::PartEnd::Whole));  // left to the part list
    EXPECT_TRUE(givePart(files, "a.bin", {"one ", "two ", large}, mime::PartEnd::Whole));
    EXPECT_TRUE(givePart(files, "dropped.html", {"<p>not wanted</p>"}, mime::PartEnd::Dropped));
    EXPECT_TRUE(givePart(files, "a.bin", {"second of the name"}, mime::PartEnd::Whole));
    EXPECT_TRUE(givePart(files, "cut.bin", {"half of it"}, mime::PartEnd::Cut));
    EXPECT_TRUE(givePart(files, "empty.txt", {}, mime::PartEnd::Whole));

    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"Copy1_a.bin", "a.bin", "empty.txt"}));
    EXPECT_EQ(readFile(dir.file("a.bin")), "one two " + large);
    EXPECT_EQ(readFile(dir.file("Copy1_a.bin")), "second of the name");

    const std::vector<PartFiles::Saved>& saved = files.Parts();
    ASSERT_EQ(saved.size(), 4u);  // the dropped part is not among them
    EXPECT_EQ(saved[0].name.str(), "a.bin");
    EXPECT_EQ(saved[0].bytes, static_cast<std::int64_t>(8 + large.size()));
    EXPECT_EQ(saved[0].failure, "");
    EXPECT_EQ(saved[1].name.str(), "Copy1_a.bin");
    EXPECT_EQ(saved[2].name.str(), "cut.bin");
    EXPECT_EQ(saved[2].bytes, 10);
    EXPECT_NE(saved[2].failure.find("Could not write attachment file: '" + dir.file("cut.bin") + "'"), std::string::npos);
    EXPECT_EQ(saved[3].bytes, 0);
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(files.Next(), &saved[i]);
    EXPECT_EQ(files.Next(), nullptr);
}

// A file that cannot be made still takes its part: the bytes are counted and dropped, and the
// failure waits to be reported where the part is listed.
TEST(PartFiles, AFileThatCannotBeMadeIsReportedInItsPlace) {
    TempFolder dir;
    ExtractionGuard guard;
    PartFiles files(Str(dir.file("missing")), true, guard);
    EXPECT_TRUE(givePart(files, "x.bin", {"abc", "de"}, mime::PartEnd::Whole));
    ASSERT_EQ(files.Parts().size(), 1u);
    const PartFiles::Saved& saved = files.Parts()[0];
    EXPECT_EQ(saved.name.str(), "x.bin");
    EXPECT_EQ(saved.bytes, 5);
    EXPECT_EQ(saved.failure, "Could not create attachment file: '" + dir.file("missing/x.bin") + "': No such file or directory");
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// Names are cleaned by the one rule and limited as saveAttachment limits them; the guard keeps
// what the run wrote, so a later part of one name never replaces an earlier one.
TEST(PartFiles, NamesAndTheGuardAreSaveAttachments) {
    TempFolder dir;
    receivetest::writeFile(dir.file("keep.txt"), "the run's own");
    ExtractionGuard guard;
    guard.protect(Str(dir.file("keep.txt")));
    PartFiles files(Str(dir.path()), false, guard);
    EXPECT_TRUE(givePart(files, "keep.txt", {"part"}, mime::PartEnd::Whole));
    EXPECT_TRUE(givePart(files, "..", {"dots"}, mime::PartEnd::Whole));
    Str later("__");
    ASSERT_TRUE(saveAttachment(Str(dir.path()), later, "held", false, false, guard));
    EXPECT_EQ(later.str(), "Copy1___");
    ASSERT_EQ(files.Parts().size(), 2u);
    EXPECT_EQ(files.Parts()[0].name.str(), "Copy1_keep.txt");
    EXPECT_EQ(files.Parts()[1].name.str(), "__");
    EXPECT_EQ(readFile(dir.file("keep.txt")), "the run's own");
    EXPECT_EQ(readFile(dir.file("__")), "dots");
}
