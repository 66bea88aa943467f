// Writing one extracted part of a message to a file of the extraction folder. The name comes from
// the message, so it is cleaned first: whatever it holds, the file lands inside the folder.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/str.h"

// Longest file name written; a longer name is cut, keeping a short extension.
inline constexpr std::size_t kAttachmentNameMax = 200;
// Most "Copy<n>_" names tried for one part with unique names on.
inline constexpr int kMaxUniqueCopies = 100000;

// A message's name for a part as a plain file name of the folder: '/', '\', ':' and control
// characters become '_'; a name of nothing but dots (".", "..") has them replaced too; an empty
// name becomes "noname"; a name longer than kAttachmentNameMax is cut.
Str safeAttachmentName(std::string_view name);

// Writes data to directory + "/" + the cleaned name (the name alone without a directory). With
// unique on, an existing file is never replaced: the name becomes "Copy1_" + name, "Copy2_" + name
// and so on until one is free. name is replaced by the name of the file written (also when the
// write fails, the name tried). textMode matters only where text files translate line ends.
// False after writing "Could not create attachment file: '<path>': <reason>" to standard error.
bool saveAttachment(const Str& directory, Str& name, std::string_view data, bool textMode,
                    bool unique);
