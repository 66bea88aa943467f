// Address list files, the alias file and the alternative text file: the optional files a mail
// run reads before its driver starts.
#pragma once

#include "base/queue.h"
#include "base/str.h"

// The entries of a list file joined with ','; "" for an empty name or a file that can't be read.
// Empty lines, lines that begin with '\' or CR, and (unless hashLines) with '#' are skipped.
Str readListFile(const Str& fileName, bool hashLines);

// The process-wide alias lists, kept in step: entry n of one belongs to entry n of the other.
StrList& aliasNames();
StrList& aliasValues();

// Appends the "name: value" lines of an alias file to the alias lists. A missing file is skipped.
void readAliasFile(const Str& fileName);

// The lines of a text file, each followed by CR LF; "" when the file can't be read.
Str readAlternativeText(const Str& fileName);
