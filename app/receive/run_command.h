// The per-message command ("-exec:"): the message text goes into a private temporary file whose
// name is put on the command line, and the command runs through the command interpreter.
#pragma once

#include <string_view>

#include "base/str.h"

struct CommandRun {
    bool started = false;  // the text was written and the interpreter ran the command
    int exitStatus = -1;   // the command's exit status; -1 when it did not end normally
};

// Writes text to a new temporary file (platform/temporary_file.h: private, unpredictable name),
// runs "command < file" (redirect on) or "command  file" through the command interpreter
// (/bin/sh, or cmd.exe on Windows), waits for it and deletes the file. The temporary name is ours, so it is safe on the command line.
CommandRun runCommandOnText(const Str& command, std::string_view text, bool redirect);
