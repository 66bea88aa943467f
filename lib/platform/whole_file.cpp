/*
 * Opens the file emptied, writes until no bytes are left and reports whether writing and closing
 * both succeeded; after a failure the file can be left partly written.
 */
#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/open_flags.h"

bool writeWholeFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenPrivately, kNewFileMode);
    if (fd < 0) return false;
    bool complete = true;
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            complete = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // close can report a write error that write itself didn't show.
    if (::close(fd) != 0) complete = false;
    return complete;
}
