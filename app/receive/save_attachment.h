// Writing one extracted part of a message to a file of the extraction folder. The name comes from
// the message, so it is cleaned first: whatever it holds, the file lands inside the folder. And
// since a stranger chooses it, the file written never takes the place of one the run depends on.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "platform/file_identity.h"
#include "platform/new_file.h"

struct RunSettings;

// Longest file name written; a longer name is cut, keeping a short extension.
inline constexpr std::size_t kAttachmentNameMax = 200;
// Most "Copy<n>_" names tried for one part.
inline constexpr int kMaxUniqueCopies = 100000;

// A message's name for a part as a plain file name of the folder: '/', '\', ':' and control
// characters become '_'; a name of nothing but dots (".", "..") has them replaced too; an empty
// name becomes "noname"; a name longer than kAttachmentNameMax is cut.
Str safeAttachmentName(std::string_view name);

// What extraction must leave alone: the files the run itself reads or writes (a part named like
// zelkor.txt or the save file would otherwise replace it) and the files it has extracted so far
// (two parts of one name both survive). A name is compared by its resolved path, and, where a
// file exists, by its identity, so that another spelling, a linked folder or a hard link of the
// same file is caught too.
class ExtractionGuard {
public:
    // A file the run reads or writes; it need not exist yet. An empty path is ignored.
    void protect(const Str& path);
    // A file extraction has written.
    void noteWritten(const FileIdentity& file) { files_.insert(file); }
    // Whether a part may be written under path, whose entry holds what examineEntry found.
    bool allows(const std::string& path, const EntryState& entry) const;

private:
    std::set<std::string> paths_;  // resolved
    std::set<FileIdentity> files_;
};

// The guard of a receive job: zelkor.txt of the current folder, every file the settings name
// (save, log, harvest, alias, list, alternative text, meter, certificate and removal files) and
// the message files of a file mailbox.
ExtractionGuard runFilesGuard(const RunSettings& s, const std::vector<Str>& messageFiles);

// One part's file in the extraction folder, written while the part is decoded. The name is
// chosen as saveAttachment chooses it (below) when the file opens; the bytes go out in large
// writes as they come; the file stands under its name, complete, only once commit succeeded,
// and a file not committed leaves nothing behind. A failure is kept as the line saveAttachment
// writes, for the caller to show where the part is reported; later writes are then ignored.
class AttachmentFile {
public:
    AttachmentFile(const Str& directory, std::string_view name, bool unique, ExtractionGuard& guard);
    AttachmentFile(const AttachmentFile&) = delete;
    AttachmentFile& operator=(const AttachmentFile&) = delete;

    bool write(std::string_view bytes);
    // Completes the file under its name, which the guard then protects.
    bool commit();
    // The name of the file written, or of the last one tried.
    const Str& name() const noexcept { return name_; }
    // The file's path: the folder and the name.
    const std::string& path() const noexcept { return path_; }
    // "Could not create attachment file: ..." or "Could not write attachment file: ...", or empty.
    const std::string& failure() const noexcept { return failure_; }

private:
    bool flush();
    bool put(std::string_view bytes);

    ExtractionGuard& guard_;
    Str name_;
    std::string path_;
    std::optional<NewFile> file_;
    std::string failure_;
    std::string pending_;  // bytes gathered for one large write
};

// Writes data to directory + "/" + the cleaned name (the name alone without a directory) and
// replaces name by the name of the file written (also when the write fails, the name tried).
// A name is taken when nothing is there, or, with unique off, when a regular file that the
// guard allows is there (one left by another run): that file is replaced by a complete new file
// renamed over it, so that nothing is ever written through an existing entry. A name is passed
// over when unique is on and anything is there, when the guard protects it or its file (the
// run's own files, a file extracted before by this run), and when it holds a symbolic link or
// anything else that is not a regular file; the name then becomes "Copy1_" + name, "Copy2_" +
// name and so on until one can be taken. textMode matters only where text files translate line
// ends.
// False after writing "Could not create attachment file: '<path>': <reason>" (or "Could not
// write attachment file: ...") to standard error.
bool saveAttachment(const Str& directory, Str& name, std::string_view data, bool textMode, bool unique,
                    ExtractionGuard& guard);
