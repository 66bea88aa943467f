#include "batch_scripts.h"

namespace setup {

QByteArray batchFileText(const QString &server, const QString &sender, const QString &list)
{
    // A batch file is one line: a line break in the list would start a new command, so each
    // typed line becomes a recipient option of its own instead.
    QString recipients = list;
    if (recipients.contains(QLatin1Char('\n')) || recipients.contains(QLatin1Char('\r'))) {
        QStringList pieces = splitRecipients(list);
        pieces.removeAll(QString());
        recipients = pieces.join(QLatin1String(recipientSeparator));
    }
    const QString line = QLatin1String(batchProgram) + QStringLiteral(" -host:") + server
        + QStringLiteral(" -from:") + sender + QStringLiteral(" -to:") + recipients
        + QStringLiteral(" -quiet -nomsg -s:%1");
    // The command interpreter reads batch files in the system's 8-bit code page.
    return line.toLocal8Bit() + "\r\n";
}

QStringList splitRecipients(const QString &list)
{
    QString text = list;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QStringList recipients;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        recipients += line.split(QLatin1String(recipientSeparator));
    }
    if (recipients.isEmpty())
        recipients += QString();
    return recipients;
}

QByteArray shellQuote(const QString &word)
{
    // Inside single quotes the shell takes every byte literally; a single quote itself
    // is written as '\'' (close, escaped quote, reopen).
    QByteArray quoted = "'";
    for (const char c : word.toUtf8()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

QByteArray shellScriptText(const QString &program, const QString &server, const QString &sender,
                           const QString &list)
{
    QByteArray command = "exec " + shellQuote(program);
    command += ' ' + shellQuote(QStringLiteral("-host:") + server);
    command += ' ' + shellQuote(QStringLiteral("-from:") + sender);
    for (const QString &recipient : splitRecipients(list))
        command += ' ' + shellQuote(QStringLiteral("-to:") + recipient);
    command += " -quiet -nomsg \"-s:$1\"\n";

    return "#!/bin/sh\n"
           "# Written by the Tovrina setup program. Usage: this script SUBJECT\n"
        + command;
}

} // namespace setup
