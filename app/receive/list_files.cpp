/*
 * Turns a requested name into a path that may be served, and lists the folder by the same test, so
 * the index shows only names a request would be granted. The name is checked as text before the
 * disk is touched; then the entry is examined, and one that is not a regular file is compared by
 * identity with the folder's own files.
 */
#include "receive/list_files.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "base/directory_lister.h"
#include "platform/directory.h"
#include "platform/file_identity.h"

namespace {

// Columns the name and its dots fill in an index line.
constexpr std::size_t kIndexNameColumns = 50;

std::string joined(const Str& folder, std::string_view name) {
    return folder.str() + kPathSeparator + std::string(name);
}

// Whether some regular file of the folder is that file.
bool isFileOfFolder(const Str& folder, const FileIdentity& target) {
    std::vector<DirectoryEntry> entries;
    if (!listDirectory(folder.str(), entries)) return false;
    for (const DirectoryEntry& entry : entries) {
        // A link to a dot file of the same folder therefore finds no match and is refused.
        if (!fetchNameAllowed(entry.name)) continue;
        const EntryState state = examineEntry(joined(folder, entry.name));
        if (state.kind == EntryKind::RegularFile && state.identity == target) return true;
    }
    return false;
}

}  // namespace

bool fetchNameAllowed(std::string_view name) {
    // Two dots are refused anywhere, so "notes..txt" is out as well.
    return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string servableFile(const Str& folder, std::string_view name) {
    if (folder.empty() || !fetchNameAllowed(name)) return "";
    const std::string path = joined(folder, name);
    const EntryState state = examineEntry(path);
    if (state.kind == EntryKind::RegularFile) return path;
    if (state.kind == EntryKind::Missing) return "";
    // A link (or anything else): only when it leads back into the folder, to a regular file.
    const std::optional<FileIdentity> target = fileIdentity(path);
    if (!target || !isFileOfFolder(folder, *target)) return "";
    return path;
}

Str fileIndex(const Str& folder) {
    std::string index = "FILE INDEX:\r\n\r\n";
    DirectoryLister lister(false, false);
    lister.Scan(folder + kPathSeparator + "*.*", 0, 0);
    const std::string prefix = folder.str() + kPathSeparator;
    FileRecord record;
    while (lister.Next(record)) {
        const std::string path = record.path.str();
        // A path without the prefix stays whole, and its separators then make servableFile refuse
        // it.
        const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
        if (servableFile(folder, name).empty()) continue;
        index += name + " ";
        // The path's length sets the dots, not the name's: "lists/a.txt" has 11 characters and
        // gets 39. The test also keeps the unsigned subtraction from wrapping for paths over 50.
        if (path.size() < kIndexNameColumns) index.append(kIndexNameColumns - path.size(), '.');
        char size[32];
        std::snprintf(size, sizeof size, " %8ld", static_cast<long>(record.size / 1024));
        index += size;
        index += "K   ";
        const std::time_t when = record.time;
        const char* text = std::ctime(&when);
        // The ctime text brings its own line feed, so the fallback for null must supply one to end
        // the entry.
        index += text ? text : "\n";
    }
    index += "\r\n";
    return Str(index);
}
