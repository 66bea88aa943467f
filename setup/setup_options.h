// Where the wizard writes its two scripts and which form they take, from the command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace setup {

enum class ScriptForm {
    WindowsBatch, // email.bat and page.bat for the Windows command interpreter
    PosixShell,   // executable email.sh and page.sh for /bin/sh
};

struct SetupOptions {
    QString installFolder; // the folder the scripts are written into; never created by the wizard
    QString zelkorProgram; // the program the shell scripts run (a bare name is looked up on PATH)
    ScriptForm form = ScriptForm::PosixShell;
};

// The folder used when none is given: c:\tovrina on Windows, /opt/tovrina elsewhere.
QString defaultInstallFolder();

// The script form a build writes by default: batch files on Windows, shell scripts elsewhere.
ScriptForm defaultScriptForm();

struct ParsedOptions {
    std::optional<SetupOptions> options; // empty when the program should stop
    int exitCode = 0;                    // for a stop: 0 after --help or --version, 1 after an error
    QString message;                     // what to print for a stop (help, version or the error)
};

// Reads the arguments (the first one is the program name). Never exits the process.
ParsedOptions parseSetupOptions(const QStringList &arguments);

} // namespace setup
