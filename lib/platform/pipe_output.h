// What a command wrote to the pipe it was started on: the one bounded reader of both systems'
// commandOutput, which differ only in how they open and close the pipe.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the pipe to its end, keeping at most limit bytes; false when there was more.
bool readPipeOutput(std::FILE* pipe, std::size_t limit, std::string& output);
