/*
 * Maps the web mail user's name to one folder name, builds the path from it and creates the
 * folders down to it.
 */
#include "web/user_directory.h"

#include "base/ascii.h"
#include "platform/directory.h"
#include "run_settings.h"

std::optional<std::string> userFolderName(std::string_view user) {
    // The loop keeps dots, so "." and ".." would come out unchanged and still mean a folder itself
    // or its parent.
    if (user.empty() || user == "." || user == "..") return std::nullopt;
    std::string name;
    for (char c : user) {
        const bool kept = ascii::isLetter(c) || ascii::isDigit(c) || c == '.' || c == '-' || c == '_' || c == '@';
        name.push_back(kept ? c : '_');
    }
    return name;
}

std::optional<std::string> userDirectory(const RunSettings& s) {
    const std::optional<std::string> name = userFolderName(s.user.view());
    if (!name) return std::nullopt;
    return s.workDirectory.str() + kPathSeparator + "zelkor.tmp" + kPathSeparator + "~" + *name;
}

bool makeUserDirectory(const std::string& path, const RunSettings& s) {
    // Parents come first because path lies inside them; only the last call's result is reported.
    makeDirectory(s.workDirectory.str(), true);
    makeDirectory(s.workDirectory.str() + kPathSeparator + "zelkor.tmp", true);
    return makeDirectory(path, true);
}
