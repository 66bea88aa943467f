// The program's spine: the usage text, the pre-pass, and the run cycles that fill RunSettings
// from every source and call one driver.
#pragma once

#include <span>

#include "drivers.h"

// The whole program: returns the exit code.
int runProgram(std::span<const char* const> args);

// One run cycle over the program's settings, which it resets first; returns its result. repeat
// is set to the seconds to wait before the next cycle, or below 1 when the program should end.
RunResult runCycle(RunSettings& s, std::span<const char* const> args, int& repeat);

// The exit code of a result: 0 after a normal run, 1 after a reported failure; the message count
// when the run gave one ("-xit").
int exitCode(const RunResult& result);
