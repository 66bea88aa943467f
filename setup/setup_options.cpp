/*
 * Turns the command line into either a full set of options or a stop with a message and an exit
 * code. The checks run in a fixed order and each returns early: parse errors, help, version, stray
 * arguments, then the folder and the program. The options are handed over only when the last check
 * has passed, so their presence alone tells a caller to go on. Whether the folder or the program
 * exists is not looked at here.
 */
#include "setup_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace setup {

QString defaultInstallFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\tovrina");
#else
    return QStringLiteral("/opt/tovrina");
#endif
}

ScriptForm defaultScriptForm()
{
#ifdef Q_OS_WIN
    return ScriptForm::WindowsBatch;
#else
    return ScriptForm::PosixShell;
#endif
}

ParsedOptions parseSetupOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Asks for an SMTP server, a sender address and two lists of recipients, and writes the "
        "email and page scripts that run zelkor to send a message whose subject is the script's "
        "first argument."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption folderOption(
        QStringList{QStringLiteral("install-dir"), QStringLiteral("d")},
        QStringLiteral("The folder the scripts are written into (default %1). It must exist.")
            .arg(defaultInstallFolder()),
        QStringLiteral("folder"), defaultInstallFolder());
    const QCommandLineOption zelkorOption(
        QStringList{QStringLiteral("zelkor"), QStringLiteral("z")},
        QStringLiteral("The zelkor program the shell scripts run (default: zelkor in the install "
                       "folder). A name without a slash is looked up on PATH when a script runs."),
        QStringLiteral("program"));
    const QCommandLineOption batchOption(
        QStringLiteral("batch"),
        QStringLiteral("Write the Windows batch files email.bat and page.bat instead of shell scripts."));
    parser.addOption(folderOption);
    parser.addOption(zelkorOption);
    parser.addOption(batchOption);

    ParsedOptions result;
    // parse() only records an error, where process() would print it and exit by itself. That is
    // why help, version and errors are turned into results by hand below.
    if (!parser.parse(arguments)) {
        result.exitCode = 1;
        result.message = parser.errorText() + QLatin1Char('\n');
        return result;
    }
    if (parser.isSet(helpOption)) {
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.message = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    // Help and version are tested first, so "--help extra" prints the help with code 0, while
    // "extra" alone stops with code 1.
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 1;
        result.message = QStringLiteral("Unexpected argument: %1\n").arg(parser.positionalArguments().first());
        return result;
    }

    SetupOptions options;
    options.installFolder = parser.value(folderOption);
    // Leaving the option out gives the default folder; an empty value comes from "--install-dir="
    // and the like.
    if (options.installFolder.isEmpty()) {
        result.exitCode = 1;
        result.message = QStringLiteral("The install folder must not be empty.\n");
        return result;
    }
    options.form = parser.isSet(batchOption) ? ScriptForm::WindowsBatch : defaultScriptForm();

    // The scripts may be run from any folder, so a path to the program is made absolute;
    // a bare command name stays as it is and is found on PATH.
    QString program = parser.isSet(zelkorOption)
        ? parser.value(zelkorOption)
        : QDir(options.installFolder).filePath(QStringLiteral("zelkor"));
    if (program.isEmpty()) {
        result.exitCode = 1;
        result.message = QStringLiteral("The zelkor program must not be empty.\n");
        return result;
    }
    // The path is resolved against the folder current at this moment. Started in /home/ann,
    // "bin/../zelkor" becomes /home/ann/zelkor, and an install folder "out" gives
    // /home/ann/out/zelkor. The install folder itself stays as typed.
    if (program.contains(QLatin1Char('/')))
        program = QDir::cleanPath(QFileInfo(program).absoluteFilePath());
    options.zelkorProgram = program;

    result.options = options;
    return result;
}

} // namespace setup
