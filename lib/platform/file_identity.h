// Which file a name stands for. Two names of one file (a hard link, a relative and an absolute
// spelling, a path through a linked folder) give the same identity or the same resolved path, so
// that a caller can tell whether writing under one name would touch a file it knows by another.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

// A file on its device (st_dev, st_ino on POSIX; the volume serial number and file index on
// Windows).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file a path leads to, symbolic links followed; nothing when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The identity of a file open on a descriptor of this layer (NewFile's).
std::optional<FileIdentity> openFileIdentity(int fd);

// What a folder entry holds, looked at without following a symbolic link: a link (even one that
// leads to a regular file), a folder, a pipe or a device is Other. An entry that cannot be
// examined counts as Missing, so that creating it says why it cannot be.
enum class EntryKind { Missing, RegularFile, Other };
struct EntryState {
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;  // of the entry itself, when it is not Missing
};
EntryState examineEntry(const std::string& path);

// The path made absolute with the symbolic links, "." and ".." of its folder resolved; the last
// name stays as written and need not exist. When the folder cannot be resolved, the path made
// absolute as it is written.
std::string resolvedPath(const std::string& path);
