// Folders private to the program's user, for the web mail's work files: the default work folder
// under the temporary folder, per-request folders for uploads, and their removal once empty.
#pragma once

#include <optional>
#include <string>

// $TMPDIR (else /tmp) + "/zelkor-" + the user's number: the default work folder.
std::string defaultPrivateFolder();

// Creates the folder with mode 0700 when it is missing. An existing entry must be a real folder
// (not a symbolic link) owned by the program's user; its mode is then made 0700. False when the
// folder cannot be had on those terms.
bool ensurePrivateFolder(const std::string& path);

// A new folder of a name no other request has (mkdtemp) inside parent: parent + "/" + prefix +
// six random characters. Nothing when it cannot be made.
std::optional<std::string> makeUniqueFolder(const std::string& parent, const std::string& prefix);

// Removes a folder when it is empty; true when it is gone.
bool removeEmptyFolder(const std::string& path);
