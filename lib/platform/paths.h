// The system's path conventions: the separator that joins a folder and a name, and the default
// work folder of web mail's uploads and per-user folders.
#pragma once

#include <string>

#ifdef _WIN32
inline constexpr char kSystemPathSeparator = '\\';
#else
inline constexpr char kSystemPathSeparator = '/';
#endif

// The work folder when nothing names one: "c:\temp" on Windows; on POSIX a folder private to the
// program's user (to be made with mode 0700) under $TMPDIR, else under /tmp: /tmp/zelkor-<uid>.
std::string defaultWorkDirectory();
