// The flags every file this layer opens by descriptor adds, and the mode new files get: closed in
// the commands we start (O_CLOEXEC) on POSIX; on Windows, binary (the C run-time's descriptors
// translate line ends otherwise) and not inherited. Only this layer includes it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
inline constexpr int kOpenPrivately = O_BINARY | O_NOINHERIT;
// Windows knows only read-only or not; the rest of a file's access is the folder's.
inline constexpr int kNewFileMode = S_IREAD | S_IWRITE;
#else
inline constexpr int kOpenPrivately = O_CLOEXEC;
// As fopen creates files: what the user's umask leaves of read and write for everyone.
inline constexpr int kNewFileMode = 0666;
#endif
