/*
 * Checks the requested name, opens that file in the user's folder and copies it to standard output
 * block by block. All the checks come before the first output, so a result of 1 leaves the reply
 * untouched.
 */
#include "web/download.h"

#include <cstdio>
#include <string>

#include "platform/fd_stream.h"
#include "platform/file_closer.h"
#include "run_settings.h"
#include "web/user_directory.h"

namespace {
constexpr std::size_t kDownloadBlock = 64 * 1024;
}

int sendDownload(const RunSettings& s) {
    const std::string_view name = s.messageFile.view();
    if (name.empty() || name.find("..") != std::string_view::npos || name.find_first_of("/\\") != std::string_view::npos)
        return 1;
    const std::optional<std::string> folder = userDirectory(s);
    if (!folder) return 1;
    OwnedFile file(std::fopen((*folder + kPathSeparator + std::string(name)).c_str(), "rb"));
    if (!file) return 1;
    // The copy bypasses stdio, so text still waiting in its buffer has to go out first or it would
    // land behind the file's bytes.
    std::fflush(stdout);
    setBinaryMode(kStandardOutput);
    FdSink out(kStandardOutput);
    std::string block(kDownloadBlock, '\0');
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) out.Write(block.data(), got);
        // A short read ends the loop; a file of exactly 65,536 bytes takes a second read that
        // returns 0.
        if (got < block.size()) break;
    }
    out.Flush();
    return 0;
}
