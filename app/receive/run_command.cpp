#include "receive/run_command.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/process.h"

namespace {

// Owns a temporary file: the descriptor until the text is written, the name until the command
// has run.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string folder = environmentVariable("TMPDIR").value_or("");
        if (folder.empty()) folder = "/tmp";
        name_ = folder + "/zelkorXXXXXX";
        fd_ = ::mkstemp(name_.data());
        if (fd_ < 0) name_.clear();
    }
    ~TemporaryFile() {
        closeFile();
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // Writes every byte and closes; false when either failed.
    bool writeAndClose(std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return closeFile();
    }

private:
    bool closeFile() {
        if (fd_ < 0) return true;
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

    std::string name_;
    int fd_ = -1;
};

}  // namespace

CommandRun runCommandOnText(const Str& command, std::string_view text, bool redirect) {
    CommandRun run;
    TemporaryFile file;
    if (!file.created() || !file.writeAndClose(text)) return run;
    std::string line = command.str() + " " + (redirect ? "<" : "") + " " + file.name();
    run.exitStatus = runShellCommand(line);
    run.started = run.exitStatus != -1;
    return run;
}
