// b64_pipe: the base64 utility actions of zelkor on standard input and output, for benchmarking
// them before (or apart from) the full program. Usage: b64_pipe -encode [wrap] | -decode
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64_tool.h"

namespace {

int report(int r) {
    if (r == kBase64ToolOk) return 0;
    std::fprintf(stderr, "%s\n",
                 r == kBase64ToolWriteFailed ? kBase64WriteFailedText : kBase64ReadFailedText);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "-decode") == 0) {
        return report(runBase64Decode(0, 1));
    }
    if (argc >= 2 && std::strcmp(argv[1], "-encode") == 0) {
        const int wrap = argc >= 3 ? std::atoi(argv[2]) : 72;
        return report(runBase64Encode(0, 1, wrap));
    }
    std::fprintf(stderr, "usage: b64_pipe -encode [wrap] | -decode\n");
    return 2;
}
