#include "receive/save_attachment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "receive_test_support.h"

using receivetest::readFile;
using receivetest::TempFolder;

TEST(SafeAttachmentName, KeepsEveryNameInsideItsFolder) {
    struct Case { std::string name; std::string expected; };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", ".._x"},
        {"/etc/passwd", "_etc_passwd"},
        {"a\\b", "a_b"},
        {"c:evil", "c_evil"},
        {"", "noname"},
        {".", "_"},
        {"..", "__"},
        {"...", "___"},
        {".profile", ".profile"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"line\nbreak\r\t", "line_break__"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(safeAttachmentName(c.name).str(), c.expected) << c.name;
}

TEST(SafeAttachmentName, LongNamesAreCutKeepingTheExtension) {
    std::string longName(300, 'a');
    EXPECT_EQ(safeAttachmentName(longName).str(), std::string(kAttachmentNameMax, 'a'));
    std::string cut = safeAttachmentName(longName + ".pdf").str();
    EXPECT_EQ(cut.size(), kAttachmentNameMax);
    EXPECT_TRUE(cut.ends_with(".pdf"));
    // A "Copy<n>_" prefix still leaves the name within a file system's name limit.
    EXPECT_LT(cut.size() + std::string("Copy100000_").size(), 255u);
}

TEST(SaveAttachment, WritesTheBytesAndReplacesOrKeepsExistingFiles) {
    TempFolder dir;
    const std::string data("a\0b\r\nc", 6);
    Str name("a.txt");
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, data, false, false));
    EXPECT_EQ(name.str(), "a.txt");
    EXPECT_EQ(readFile(dir.file("a.txt")), data);

    // Without unique names the file is replaced.
    name = "a.txt";
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "second", true, false));
    EXPECT_EQ(readFile(dir.file("a.txt")), "second");

    // With unique names existing files stay and the name says which file was written.
    for (const char* expected : {"Copy1_a.txt", "Copy2_a.txt"}) {
        name = "a.txt";
        ASSERT_TRUE(saveAttachment(Str(dir.path()), name, expected, false, true));
        EXPECT_EQ(name.str(), expected);
        EXPECT_EQ(readFile(dir.file(expected)), expected);
    }
    EXPECT_EQ(readFile(dir.file("a.txt")), "second");

    // A fresh name is written as it is, and an empty part makes an empty file.
    name = "empty.bin";
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "", false, true));
    EXPECT_EQ(name.str(), "empty.bin");
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.bin")));
}

TEST(SaveAttachment, HostileNamesLandInTheFolder) {
    TempFolder top;
    const std::string folder = top.file("extract");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    struct Case { const char* name; const char* file; };
    const Case cases[] = {{"../x", ".._x"}, {"/etc/passwd", "_etc_passwd"}, {"a\\b", "a_b"},
                          {"", "noname"}, {"..", "__"}};
    for (const Case& c : cases) {
        Str name(c.name);
        ASSERT_TRUE(saveAttachment(Str(folder), name, "data", false, false)) << c.name;
        EXPECT_EQ(name.str(), c.file);
        EXPECT_EQ(readFile(folder + "/" + c.file), "data") << c.name;
    }
    // Nothing was written beside the folder.
    std::size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(top.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(SaveAttachment, AFolderThatCannotBeWrittenFailsWithTheReason) {
    TempFolder dir;
    Str name("part.bin");
    testing::internal::CaptureStderr();
    bool saved = saveAttachment(Str(dir.file("missing")), name, "x", false, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_EQ(err, "Could not create attachment file: '" + dir.file("missing") +
                       "/part.bin': No such file or directory\n");

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    testing::internal::CaptureStderr();
    saved = saveAttachment(Str(dir.path()), name, "x", false, true);
    err = testing::internal::GetCapturedStderr();
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(saved);
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
}

TEST(SaveAttachment, NoDirectoryMeansTheCurrentFolder) {
    TempFolder dir;
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Str name("here.txt");
    bool saved = saveAttachment(Str(""), name, "here", false, false);
    std::filesystem::current_path(before);
    EXPECT_TRUE(saved);
    EXPECT_EQ(readFile(dir.file("here.txt")), "here");
}
