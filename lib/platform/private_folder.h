// Folders private to the program's user, for the web mail's work files: the default work folder
// under the temporary folder, per-request folders for uploads, and their removal once empty.
#pragma once

#include <optional>
#include <string>

// The default work folder (defaultWorkDirectory): $TMPDIR (else /tmp) + "/zelkor-" + the user's
// number on POSIX, "c:\temp" on Windows.
std::string defaultPrivateFolder();

// Creates the folder with mode 0700 when it is missing. An existing entry must be a real folder
// (not a symbolic link) owned by the program's user; its mode is then made 0700. False when the
// folder cannot be had on those terms. On Windows the folder's access follows its parent's, and an
// existing entry must be a folder that is not a reparse point (a junction or a link).
bool ensurePrivateFolder(const std::string& path);

// A new folder of a name no other request has (mkdtemp) inside parent: parent + the separator +
// prefix + six random characters. Nothing when it cannot be made.
std::optional<std::string> makeUniqueFolder(const std::string& parent, const std::string& prefix);

// Removes a folder when it is empty; true when it is gone.
bool removeEmptyFolder(const std::string& path);
