// The text of one script the wizard writes (the e-mail script and the pager script differ only in
// their list), in either form: a Windows batch file or a POSIX shell script. Which form a run
// writes, and under which names, is script_writer's business.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace setup {

// The program path written into the batch files.
inline constexpr auto batchProgram = "c:\\tovrina\\tovrina.exe";

// The text a user types between two recipients of one list.
inline constexpr auto recipientSeparator = " -to:";

// One batch file: a single command line ending in CR LF,
//   c:\tovrina\tovrina.exe -host:S -from:F -to:L -quiet -nomsg -s:%1
// with the values as typed. The command interpreter runs each line of a batch file as a command
// of its own, so a list typed over several lines stays on this one line: each non-empty typed
// line becomes a recipient of its own, joined by " -to:".
QByteArray batchFileText(const QString &server, const QString &sender, const QString &list);

// The recipients of a list for the shell form: the list is cut at every " -to:" and at every
// line break, each piece one recipient as typed. Empty lines are dropped; a list with nothing
// in it still gives one empty recipient, so the script passes "-to:" as the batch file does.
QStringList splitRecipients(const QString &list);

// One word quoted for /bin/sh so that the shell passes it on unchanged and never expands it.
QByteArray shellQuote(const QString &word);

// One shell script: "#!/bin/sh", a comment and one exec line that runs the program with
// '-host:S' '-from:F', one '-to:R' per recipient, -quiet -nomsg and "-s:$1", every value in
// single quotes. The subject is the script's first argument, passed as one word.
QByteArray shellScriptText(const QString &program, const QString &server, const QString &sender,
                           const QString &list);

} // namespace setup
