/*
 * Switches off the echo of a terminal on standard input and reads a line of limited length from
 * it. The constructor saves the input mode and the destructor puts it back, but only if the switch
 * worked (active_).
 */
#include "platform/terminal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#ifdef _WIN32

TerminalEchoOff::TerminalEchoOff() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !input || !::GetConsoleMode(input, &mode)) return;
    saved_ = mode;
    active_ = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TerminalEchoOff::~TerminalEchoOff() {
    if (active_) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_));
}

#else

TerminalEchoOff::TerminalEchoOff() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH also drops input typed before the switch and not yet read.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

TerminalEchoOff::~TerminalEchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

#endif

bool readSecretLine(std::string& line) {
    line.clear();
    bool any = false;
    for (int c; (c = std::getchar()) != EOF;) {
        // Tells an empty line, which gives true, from input that has ended.
        any = true;
        if (c == '\n') break;
        if (line.size() < kSecretLineMax) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}
