// NewFile: a file written into a folder without writing through anything the folder already
// holds under its name, for names that come from outside (a message's part names).
//
// Create makes the file only where nothing of that name exists; a symbolic link, even a dangling
// one, counts (O_CREAT | O_EXCL | O_NOFOLLOW). Replace writes a temporary file in the same folder
// and renames it over the name once it is complete: the old entry, a symbolic link included, is
// replaced as an entry, and the file it stood for is never opened, truncated or followed.
// Until Commit succeeds nothing of the new file stays: the destructor removes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_identity.h"

class NewFile {
public:
    enum class Mode { Create, Replace };

    // Opens the file (Create) or its temporary file (Replace); isOpen tells whether that worked.
    NewFile(std::string path, Mode mode);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }
    // The errno of the first failure (opening, writing, closing, renaming); 0 while none.
    int error() const noexcept { return error_; }
    // The file being written, while it is open or once committed.
    const FileIdentity& identity() const noexcept { return identity_; }

    // Gives the file the permission bits of the file now under its name (Replace: a list that
    // was private stays so), on Windows its access list; nothing when there is none. False when
    // they could not be set.
    bool keepPermissions();
    // Appends the bytes; false once anything has failed.
    bool write(std::string_view bytes);
    // Closes the file and, for Replace, renames it over the name. False with error() set; the
    // file is removed then.
    bool commit();

private:
    void discard() noexcept;

    std::string path_;     // the name asked for
    std::string writing_;  // where the bytes go: the name itself, or the temporary name
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
    FileIdentity identity_;
};
