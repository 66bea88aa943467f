// FindNameServers: the first two "nameserver" lines of the resolver configuration, from the file
// that ZELKOR_RESOLV_CONF names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "base/str.h"
#include "platform/name_servers.h"

namespace {

// Takes what a look-up found into first and second, as its callers do: both keep their values
// when nothing is configured.
void take(const std::optional<NameServers>& found, Str& first, Str& second) {
    // Returning early leaves the caller's defaults in place. When something was found both values
    // are assigned, so a single name server clears second and does not keep its old text.
    if (!found) return;
    first = found->first;
    second = found->second;
}

// Gives each test its own folder and puts the environment variable back afterwards, because the
// variable belongs to the whole process and would carry over into later tests.
class NameServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("zelkor-ns-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        if (const char* old = std::getenv(kResolvConfVariable)) saved_ = old;
    }
    void TearDown() override {
        // An empty saved_ stands for a variable that was not set, so it is removed again and not
        // set to an empty text.
        if (saved_.empty())
            ::unsetenv(kResolvConfVariable);
        else
            ::setenv(kResolvConfVariable, saved_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::string write(const std::string& content) {
        std::string path = (dir_ / "resolv.conf").string();
        // The stream is a temporary and closes at the end of this statement, so the content is on
        // disk before the path is returned. Every call overwrites the same file, so a test has one
        // configuration at a time.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
    std::string saved_;
};

TEST_F(NameServersTest, FirstTwoNameserverLinesFillFirstAndSecond) {
    struct Case {
        const char* name;
        std::string file;
        const char* first;
        const char* second;
    };
    // The keyword must be a whole word at the start of its line, blanks aside: "nameservers" and
    // commented lines are passed over. The address ends at the next blank or line end, which keeps
    // the comment and the CR out of it. In the last case a null first stands for 255 letters, cut
    // from 300.
    const Case cases[] = {
        {"two of three", "nameserver 127.0.53.1\nnameserver ::1\nnameserver 10.0.0.3\n", "127.0.53.1", "::1"},
        {"only one clears second", "search zelkor.test\nnameserver 192.0.2.1\n", "192.0.2.1", ""},
        {"blanks, tabs, CR and a comment after the address", "  nameserver\t192.0.2.5   # office\r\noptions ndots:1\n",
         "192.0.2.5", ""},
        {"comments and other keywords skipped",
         "# nameserver 192.0.2.9\n; nameserver 192.0.2.8\nnameservers 192.0.2.7\ndomain x\nnameserver 192.0.2.6\n",
         "192.0.2.6", ""},
        {"no line end at the end", "nameserver 192.0.2.4", "192.0.2.4", ""},
        {"an address is cut at 255 characters", "nameserver " + std::string(300, 'a') + "\n",
         nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset texts show whether a value was really assigned: an expected empty second must
        // replace "keep-2".
        Str first("keep-1"), second("keep-2");
        take(FindNameServersIn(write(c.file)), first, second);
        EXPECT_EQ(first.str(), c.first ? std::string(c.first) : std::string(255, 'a'));
        EXPECT_EQ(second.str(), c.second);
    }
}

TEST_F(NameServersTest, NothingConfiguredLeavesBothUnchanged) {
    // In the last file the keyword follows 5000 other characters on the same line. A reader that
    // takes long lines in pieces must not treat a later piece as a new line and accept the address
    // in it.
    const std::string files[] = {"", "search zelkor.test\n", "nameserver\n", "# nameserver 192.0.2.1\n",
                                 std::string(5000, 'x') + " nameserver 192.0.2.1\n"};
    for (const std::string& file : files) {
        Str first("keep-1"), second("keep-2");
        take(FindNameServersIn(write(file)), first, second);
        EXPECT_EQ(first, "keep-1");
        EXPECT_EQ(second, "keep-2");
    }
    Str first("keep-1"), second("keep-2");
    // A file that cannot be opened counts as nothing configured, just like one without a usable
    // line.
    take(FindNameServersIn((dir_ / "missing").string()), first, second);
    EXPECT_EQ(first, "keep-1");
    EXPECT_EQ(second, "keep-2");
}

TEST_F(NameServersTest, EnvironmentVariableNamesTheFile) {
    ::setenv(kResolvConfVariable, write("nameserver 127.0.53.9\nnameserver 127.0.53.10\n").c_str(), 1);
    Str first, second;
    take(FindNameServers(), first, second);
    EXPECT_EQ(first, "127.0.53.9");
    EXPECT_EQ(second, "127.0.53.10");

    ::setenv(kResolvConfVariable, (dir_ / "missing").string().c_str(), 1);
    // A caller can preset its own fallback, here "localhost", and it survives when the named file
    // is missing. This also shows that the variable is read again on each call, as it named
    // another file before.
    Str kept("localhost"), other;
    take(FindNameServers(), kept, other);
    EXPECT_EQ(kept, "localhost");
}

}  // namespace
