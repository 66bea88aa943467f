/*
 * Passes the arguments as a span to runProgram, whose result becomes the exit status.
 */
#include <span>

#include "run_cycle.h"

int main(int argc, char** argv) {
    return runProgram(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
