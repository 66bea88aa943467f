// The program's spine: the usage text, the pre-pass, and the run cycles that fill RunSettings
// from every source and call one driver.
#pragma once

#include <span>

// The whole program: returns the exit code.
int runProgram(std::span<const char* const> args);

// One run cycle; returns its result. repeat is set to the seconds to wait before the next cycle,
// or below 1 when the program should end.
int runCycle(std::span<const char* const> args, int& repeat);
