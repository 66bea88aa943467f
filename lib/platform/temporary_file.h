// TemporaryFile: a new file of our own among the system's temporary files, for text handed to a
// command by name ("-exec:"). Its name is unpredictable and it is created only where nothing had
// that name, readable by its user only on POSIX (mkstemp in $TMPDIR or /tmp; on Windows a random
// name in the folder GetTempPath gives). It is removed when the object goes.
#pragma once

#include <string>
#include <string_view>

class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const noexcept { return fd_ >= 0 || closed_; }
    // The file's path; safe on a command line (our own letters and digits after the folder).
    const std::string& name() const noexcept { return name_; }

    // Writes every byte as it is and closes the file; false when either failed.
    bool writeAndClose(std::string_view text);

private:
    bool closeFile();

    std::string name_;
    int fd_ = -1;
    bool closed_ = false;
};
