// The file server of a mailing list: the index of the files in its folder ("-fetch:") and the
// files it may hand out. Only files directly inside the folder are served: a name with '/', '\',
// ".." or a leading '.' is refused, and an entry that is not itself a regular file (a symbolic
// link, say) is served only when it leads to one of the folder's own regular files.
#pragma once

#include <string>
#include <string_view>

#include "base/str.h"

// Whether a requested name may be looked for at all.
bool fetchNameAllowed(std::string_view name);

// The path of the file that a request for name is served from, or "" when the folder holds no
// such file that may be served.
std::string servableFile(const Str& folder, std::string_view name);

// The index: "FILE INDEX:\r\n\r\n", one line per servable file whose name holds a '.' (shown
// name, dots up to the 50th column of its path, the size in whole KiB as "%8ld", "K   " and the
// ctime text of its time) and "\r\n".
Str fileIndex(const Str& folder);
