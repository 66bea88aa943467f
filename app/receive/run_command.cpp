/*
 * Hands a text to a shell command through a temporary file, as standard input or as an argument.
 */
#include "receive/run_command.h"

#include <string>

#include "platform/process.h"
#include "platform/temporary_file.h"

CommandRun runCommandOnText(const Str& command, std::string_view text, bool redirect) {
    CommandRun run;
    TemporaryFile file;
    if (!file.created() || !file.writeAndClose(text)) return run;
    std::string line = command.str() + " " + (redirect ? "<" : "") + " " + file.name();
    run.exitStatus = runShellCommand(line);
    // A command that exits nonzero still counts as started; only -1 does not.
    run.started = run.exitStatus != -1;
    return run;
}
