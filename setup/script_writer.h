// Writes the two scripts into the install folder, each one replaced atomically.
#pragma once

#include "setup_options.h"
#include "setup_values.h"

#include <QByteArray>
#include <QString>

namespace setup {

struct WriteFailure {
    QString file;   // the full path of the file that could not be written
    QString reason; // why, in words for the user
};

struct WriteResult {
    bool ok = true;
    WriteFailure failure; // set when ok is false
};

// The file names of the e-mail and pager scripts for a form: email.bat and page.bat, or
// email.sh and page.sh.
QString emailScriptName(ScriptForm form);
QString pagerScriptName(ScriptForm form);

// Writes one file: the bytes go into a temporary file beside it, which replaces the old file
// only when it is complete, so a failed write leaves either the old file or none.
// An executable file is made readable and runnable by everyone and writable by its owner.
WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes, bool executable);

// Writes the e-mail script, then the pager script, into the install folder, which must exist.
// Stops at the first failure; a script written before it stays.
WriteResult writeScripts(const SetupOptions &options, const SetupValues &values);

} // namespace setup
