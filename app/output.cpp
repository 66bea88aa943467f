#include "output.h"

#include <cstdio>

#include "platform/process.h"

namespace {
void put(std::FILE* stream, std::string_view text, bool newline) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    if (newline) std::fputc('\n', stream);
    std::fflush(stream);
}
}  // namespace

void outLine(std::string_view text) { put(stdout, text, true); }
void errLine(std::string_view text) { put(stderr, text, true); }
void outText(std::string_view text) { put(stdout, text, false); }
void errText(std::string_view text) { put(stderr, text, false); }

void redirectOutputToLog(const char* path) {
    std::fflush(stdout);
    std::fflush(stderr);
    redirectStandardStreams(path);
}
