// The secret line reader behind the password prompt, fed through a pipe in place of standard
// input (a pipe is no terminal, so the echo is left alone).
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {
// Standard input reads the given bytes for the life of the object.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& bytes) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        saved_ = ::dup(STDIN_FILENO);
        ssize_t written = ::write(fds[1], bytes.data(), bytes.size());
        (void)written;
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        std::clearerr(stdin);
    }
    ~StdinFrom() {
        if (saved_ < 0) return;
        while (std::getchar() != EOF) {
        }  // what stdio buffered of this input must not reach the next reader
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        std::clearerr(stdin);
    }

private:
    int saved_ = -1;
};
}  // namespace

TEST(ReadSecretLine, ReadsOneLineWithoutItsLineEnd) {
    struct Case { std::string input; bool any; std::string line; };
    const Case cases[] = {
        {"secret\nnext\n", true, "secret"},
        {"with cr\r\n", true, "with cr"},
        {"no line end", true, "no line end"},
        {"\n", true, ""},
        {"", false, ""},
        {std::string(5000, 'p') + "\n", true, std::string(kSecretLineMax, 'p')},
    };
    for (const Case& c : cases) {
        StdinFrom input(c.input);
        std::string line = "old";
        EXPECT_EQ(readSecretLine(line), c.any) << c.input.substr(0, 20);
        EXPECT_EQ(line, c.line) << c.input.substr(0, 20);
    }
}
