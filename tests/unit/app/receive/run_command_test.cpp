/*
 * Runs shell commands over a text and checks what the command received, its exit status and what
 * is left on disk. TMPDIR is pointed at a folder the test owns, so the temporary file appears
 * where the test can look, and an empty folder afterwards proves its removal. The environment
 * belongs to the whole process, so the override puts the former value back when its scope ends.
 */
#include "receive/run_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "receive_test_support.h"

using receivetest::readFile;
using receivetest::TempFolder;

namespace {
// Points TMPDIR at a folder for the life of the object.
class TmpDirOverride {
public:
    explicit TmpDirOverride(const std::string& folder) {
        // Copied at once, because setenv may invalidate the pointer getenv returned. An unset
        // variable leaves old_ without a value, which the destructor tells apart from an empty
        // one.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TmpDirOverride() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};
}  // namespace

TEST(RunCommandOnText, TheCommandReadsTheTextFromAPrivateFileThatIsRemovedAfterwards) {
    TempFolder dir;
    const std::string tmp = dir.file("tmp");
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    TmpDirOverride override(tmp);
    // The explicit length keeps the bytes behind the embedded NUL, where a plain literal would
    // end.
    const std::string text("From: a@x\r\n\r\nbody with 'quotes' and $dollars\r\n\0end", 51);

    // Redirected: the text is the command's standard input.
    CommandRun run = runCommandOnText(Str("cat > " + dir.file("stdin.txt")), text, true);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readFile(dir.file("stdin.txt")), text);

    // Not redirected: the file's name is the last word; the file is private while it lives.
    const std::string script = "f() { cat \"$1\" > " + dir.file("arg.txt") + "; echo \"$1\" > " +
                               dir.file("name.txt") + "; stat -c %a \"$1\" > " + dir.file("mode.txt") +
                               "; }; f";
    // The script's closing f calls the function, so the file name appended after it arrives as $1.
    run = runCommandOnText(Str(script), text, false);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readFile(dir.file("arg.txt")), text);
    EXPECT_EQ(readFile(dir.file("mode.txt")), "600\n");
    std::string name = readFile(dir.file("name.txt"));
    ASSERT_FALSE(name.empty());
    // Drops the newline that echo added to the name.
    name.pop_back();
    EXPECT_EQ(std::filesystem::path(name).parent_path(), tmp);
    EXPECT_FALSE(std::filesystem::exists(name)) << "temporary file left behind";
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST(RunCommandOnText, ReportsTheExitStatusAndAFileThatCannotBeMade) {
    TempFolder dir;
    {
        TmpDirOverride override(dir.path());
        CommandRun run = runCommandOnText(Str("exit 3"), "text", true);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.exitStatus, 3);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    TmpDirOverride missing(dir.file("no-such-folder"));
    // The touched file is a marker: it would exist if the command had run.
    CommandRun run = runCommandOnText(Str("touch " + dir.file("ran")), "text", true);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran"))) << "ran without its input";
}
