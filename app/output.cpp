#include "output.h"

#include <cstdio>
#include <string>

#include "platform/console_info.h"
#include "platform/process.h"
#include "progress_line.h"

namespace {
// Whether the last text written to each stream ended its line (nothing written counts as ended).
bool outLineEnded = true;
bool errLineEnded = true;

void put(std::FILE* stream, std::string_view text, bool newline) {
    clearProgressLine();  // a line of its own, never glued to a half-drawn bar
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    if (newline) std::fputc('\n', stream);
    std::fflush(stream);
    if (newline || !text.empty()) (stream == stdout ? outLineEnded : errLineEnded) = newline || text.back() == '\n';
}
}  // namespace

bool consoleAtLineStart() { return outLineEnded && errLineEnded; }

void outLine(std::string_view text) { put(stdout, text, true); }
void errLine(std::string_view text) { put(stderr, text, true); }
void outText(std::string_view text) { put(stdout, text, false); }
void errText(std::string_view text) { put(stderr, text, false); }

void errHint(std::string_view text) {
    if (isTerminal(StandardStream::Error)) errLine("hint: " + std::string(text));
}

void redirectOutputToLog(const char* path) {
    std::fflush(stdout);
    std::fflush(stderr);
    redirectStandardStreams(path);
}
