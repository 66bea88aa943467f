// Commands through the system's command interpreter (/bin/sh, or cmd.exe on Windows): their
// exit status, and a redirection in the command line, which the interpreter carries out. The
// commands are written in what both interpreters understand alike.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace {

TEST(RunShellCommand, GivesTheCommandsExitStatus) {
    struct Case { const char* command; int status; };
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 42", 42}}) {
        EXPECT_EQ(runShellCommand(c.command), c.status) << c.command;
    }
}

TEST(RunShellCommand, TheInterpreterCarriesOutRedirections) {
    testsupport::TempFolder dir;
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(runShellCommand("echo quoted words> \"" + out + "\""), 0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().substr(0, 12), "quoted words");
}

TEST(EnvironmentVariable, SetAndUnset) {
    ASSERT_EQ(::setenv("ZELKOR_TEST_VARIABLE", "some value", 1), 0);
    EXPECT_EQ(environmentVariable("ZELKOR_TEST_VARIABLE"), "some value");
    ::unsetenv("ZELKOR_TEST_VARIABLE");
    EXPECT_FALSE(environmentVariable("ZELKOR_TEST_VARIABLE").has_value());
}

}  // namespace
