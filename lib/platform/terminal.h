// The console's secret input: a line read from standard input with the terminal's echo off, for
// the password prompt of a receive run.
#pragma once

#ifndef _WIN32
#include <termios.h>
#endif

#include <cstddef>
#include <string>

// Longest secret line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kSecretLineMax = 1023;

// While it lives, a terminal on standard input does not echo what is typed (nothing changes when
// standard input is no terminal; on Windows, the console's echo input mode is switched off). Made before the prompt is shown, so that nothing typed after
// the prompt can be echoed.
class TerminalEchoOff {
public:
    TerminalEchoOff();
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

private:
#ifdef _WIN32
    unsigned long saved_ = 0;  // the console's input mode (a DWORD)
#else
    termios saved_{};
#endif
    bool active_ = false;
};

// Reads one line from standard input into line, without its line end (LF, and a CR before it).
// False when input ended before anything was read.
bool readSecretLine(std::string& line);
