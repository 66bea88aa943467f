#include "receive/save_attachment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "receive_test_support.h"
#include "run_settings.h"

using receivetest::readFile;
using receivetest::entriesOf;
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
    ExtractionGuard earlierRun;
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, data, false, false, earlierRun));
    EXPECT_EQ(name.str(), "a.txt");
    EXPECT_EQ(readFile(dir.file("a.txt")), data);

    // Without unique names a file that another run left is replaced.
    ExtractionGuard guard;
    name = "a.txt";
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "second", true, false, guard));
    EXPECT_EQ(name.str(), "a.txt");
    EXPECT_EQ(readFile(dir.file("a.txt")), "second");

    // With unique names existing files stay and the name says which file was written.
    for (const char* expected : {"Copy1_a.txt", "Copy2_a.txt"}) {
        name = "a.txt";
        ASSERT_TRUE(saveAttachment(Str(dir.path()), name, expected, false, true, guard));
        EXPECT_EQ(name.str(), expected);
        EXPECT_EQ(readFile(dir.file(expected)), expected);
    }
    EXPECT_EQ(readFile(dir.file("a.txt")), "second");

    // A fresh name is written as it is, and an empty part makes an empty file.
    name = "empty.bin";
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "", false, true, guard));
    EXPECT_EQ(name.str(), "empty.bin");
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.bin")));
    // No temporary file is left behind.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"Copy1_a.txt", "Copy2_a.txt", "a.txt", "empty.bin"}));
}

// Two parts of one name in one run: the second never replaces the first. Without unique names
// the Copy names replace what older runs left, so that running again gives the same files.
TEST(SaveAttachment, WhatTheRunWroteIsNeverReplaced) {
    for (bool unique : {false, true}) {
        SCOPED_TRACE(unique ? "unique" : "replacing");
        TempFolder dir;
        receivetest::writeFile(dir.file("Copy1_report.pdf"), "older run");
        ExtractionGuard guard;
        std::vector<std::string> names;
        for (const char* data : {"first", "second", "third"}) {
            Str name("report.pdf");
            ASSERT_TRUE(saveAttachment(Str(dir.path()), name, data, false, unique, guard));
            EXPECT_EQ(readFile(dir.file(name.str())), data);
            names.push_back(name.str());
        }
        EXPECT_EQ(names, unique ? (std::vector<std::string>{"report.pdf", "Copy2_report.pdf", "Copy3_report.pdf"})
                                : (std::vector<std::string>{"report.pdf", "Copy1_report.pdf", "Copy2_report.pdf"}));
        EXPECT_EQ(readFile(dir.file("report.pdf")), "first");
        EXPECT_EQ(readFile(dir.file("Copy1_report.pdf")), unique ? "older run" : "second");
    }
}

// Whatever the folder holds under a part's name that is not a plain file of its own is left as
// it is: links are neither followed nor replaced, pipes and devices never opened.
TEST(SaveAttachment, LinksAndSpecialEntriesAreLeftAlone) {
    TempFolder outside;
    const std::string target = outside.file("target.txt");
    receivetest::writeFile(target, "precious");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // makes the entry at the given path
    };
    const Case cases[] = {
        {"link to a file", [&](const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }},
        {"dangling link",
         [&](const std::string& at) { ASSERT_EQ(::symlink(outside.file("new.txt").c_str(), at.c_str()), 0); }},
        {"link to a folder", [&](const std::string& at) { ASSERT_EQ(::symlink(outside.path().c_str(), at.c_str()), 0); }},
        {"folder", [](const std::string& at) { ASSERT_TRUE(std::filesystem::create_directory(at)); }},
        {"pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (bool unique : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unique ? ", unique" : ""));
            TempFolder dir;
            const std::string entry = dir.file("part.txt");
            c.make(entry);
            struct stat before {};
            ASSERT_EQ(::lstat(entry.c_str(), &before), 0);
            ExtractionGuard guard;
            Str name("part.txt");
            ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "from the sender", false, unique, guard));
            EXPECT_EQ(name.str(), "Copy1_part.txt");
            EXPECT_EQ(readFile(dir.file("Copy1_part.txt")), "from the sender");
            struct stat after {};
            ASSERT_EQ(::lstat(entry.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(outside.file("new.txt")));
    EXPECT_EQ(entriesOf(outside.path()), std::vector<std::string>{"target.txt"});
}

// Replacing a file of another name puts a new file in its place: a second name of the old file
// (a hard link elsewhere) keeps what it held.
TEST(SaveAttachment, ReplacingNeverWritesIntoTheOldFile) {
    TempFolder outside;
    TempFolder dir;
    receivetest::writeFile(outside.file("original.txt"), "precious");
    ASSERT_EQ(::link(outside.file("original.txt").c_str(), dir.file("part.txt").c_str()), 0);
    ExtractionGuard guard;
    Str name("part.txt");
    ASSERT_TRUE(saveAttachment(Str(dir.path()), name, "from the sender", false, false, guard));
    EXPECT_EQ(name.str(), "part.txt");
    EXPECT_EQ(readFile(dir.file("part.txt")), "from the sender");
    EXPECT_EQ(readFile(outside.file("original.txt")), "precious");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"part.txt"});
}

// The files the run reads or writes are never replaced, nor created, by a part, however the
// run names them.
TEST(SaveAttachment, TheRunsOwnFilesAreNeverTaken) {
    TempFolder dir;
    TempFolder elsewhere;
    const std::string linkedFolder = elsewhere.file("linked");
    ASSERT_EQ(::symlink(dir.path().c_str(), linkedFolder.c_str()), 0);
    receivetest::writeFile(dir.file("zelkor.txt"), "DIALER=true\n");
    receivetest::writeFile(elsewhere.file("aliases.txt"), "me=you\n");
    ASSERT_EQ(::link(elsewhere.file("aliases.txt").c_str(), dir.file("hardlink.txt").c_str()), 0);

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ExtractionGuard guard;
    guard.protect(Str("zelkor.txt"));                      // relative, existing
    guard.protect(Str("./save.txt"));                      // relative, not there yet
    guard.protect(Str(linkedFolder + "/log.txt"));         // through a linked folder
    guard.protect(Str(elsewhere.file("aliases.txt")));     // known by another name here
    guard.protect(Str(""));
    struct Case { const char* part; const char* savedAs; };
    const Case cases[] = {
        {"zelkor.txt", "Copy1_zelkor.txt"}, {"save.txt", "Copy1_save.txt"}, {"log.txt", "Copy1_log.txt"},
        {"hardlink.txt", "Copy1_hardlink.txt"}, {"other.txt", "other.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // Into the current folder by the bare name, then by the folder's full path with unique
        // names: neither takes a protected name, and the second keeps the first.
        Str first(c.part);
        ASSERT_TRUE(saveAttachment(Str(""), first, "DIALER=evil\n", false, false, guard));
        EXPECT_EQ(first.str(), c.savedAs);
        Str second(c.part);
        ASSERT_TRUE(saveAttachment(Str(dir.path()), second, "DIALER=evil\n", false, true, guard));
        EXPECT_NE(second.str(), c.part);
        EXPECT_NE(second.str(), first.str());
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(readFile(dir.file("zelkor.txt")), "DIALER=true\n");
    EXPECT_EQ(readFile(elsewhere.file("aliases.txt")), "me=you\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("save.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("log.txt")));
}

// A receive job protects zelkor.txt and every file its settings name, and the message files of
// a file mailbox.
TEST(SaveAttachment, TheJobsGuardCoversEveryFileOfItsSettings) {
    TempFolder dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    RunSettings s;
    Str RunSettings::*const fields[] = {&RunSettings::messageFile, &RunSettings::logFile,    &RunSettings::harvestFile,
                                        &RunSettings::aliasFile,   &RunSettings::toListFile, &RunSettings::ccListFile,
                                        &RunSettings::bccListFile, &RunSettings::altFile,    &RunSettings::meterFile,
                                        &RunSettings::certificate, &RunSettings::removeFile};
    std::vector<std::string> names = {"zelkor.txt", "message1.eml"};
    for (std::size_t k = 0; k < std::size(fields); ++k) {
        names.push_back("file" + std::to_string(k) + ".txt");
        s.*fields[k] = Str(dir.file(names.back()));
    }
    ExtractionGuard guard = runFilesGuard(s, {Str("message1.eml")});
    for (const std::string& part : names) {
        Str name(part);
        ASSERT_TRUE(saveAttachment(Str(""), name, "x", false, false, guard));
        EXPECT_EQ(name.str(), "Copy1_" + part);
    }
    std::filesystem::current_path(before);
}

TEST(SaveAttachment, HostileNamesLandInTheFolder) {
    TempFolder top;
    const std::string folder = top.file("extract");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ExtractionGuard guard;
    struct Case { const char* name; const char* file; };
    const Case cases[] = {{"../x", ".._x"}, {"/etc/passwd", "_etc_passwd"}, {"a\\b", "a_b"},
                          {"", "noname"}, {"..", "__"}};
    for (const Case& c : cases) {
        Str name(c.name);
        ASSERT_TRUE(saveAttachment(Str(folder), name, "data", false, false, guard)) << c.name;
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
    ExtractionGuard guard;
    Str name("part.bin");
    testing::internal::CaptureStderr();
    bool saved = saveAttachment(Str(dir.file("missing")), name, "x", false, false, guard);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_EQ(err, "Could not create attachment file: '" + dir.file("missing") +
                       "/part.bin': No such file or directory\n");

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    testing::internal::CaptureStderr();
    saved = saveAttachment(Str(dir.path()), name, "x", false, true, guard);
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
    ExtractionGuard guard;
    bool saved = saveAttachment(Str(""), name, "here", false, false, guard);
    std::filesystem::current_path(before);
    EXPECT_TRUE(saved);
    EXPECT_EQ(readFile(dir.file("here.txt")), "here");
}
