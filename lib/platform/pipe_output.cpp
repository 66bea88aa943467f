#include "platform/pipe_output.h"

bool readPipeOutput(std::FILE* pipe, std::size_t limit, std::string& output) {
    char block[4096];
    bool tooLong = false;
    // Read on to the end even past the limit, so that the command is not stopped by a full pipe.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        if (output.size() + got > limit) tooLong = true;
        if (!tooLong) output.append(block, got);
    }
    return !tooLong;
}
