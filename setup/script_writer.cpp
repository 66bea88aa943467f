#include "script_writer.h"

#include "batch_scripts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace setup {

QString emailScriptName(ScriptForm form)
{
    return form == ScriptForm::WindowsBatch ? QStringLiteral("email.bat") : QStringLiteral("email.sh");
}

QString pagerScriptName(ScriptForm form)
{
    return form == ScriptForm::WindowsBatch ? QStringLiteral("page.bat") : QStringLiteral("page.sh");
}

WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes, bool executable)
{
    const auto failed = [&path](const QString &reason) {
        return WriteResult{false, WriteFailure{QDir::toNativeSeparators(path), reason}};
    };

    // The wizard never creates its folder: name the missing one rather than a temporary file.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists())
        return failed(QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isDir())
        return failed(QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder.filePath())));

    QSaveFile file(path);
    // Never fall back to writing the file in place: that could leave half a script.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that every short write is seen here: a buffered QSaveFile can commit a file
    // whose last write was cut short (a full disk, a file size limit) as if it were complete.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    if (executable) {
        // Set on the temporary file, so the script is runnable the moment it appears.
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (!file.setPermissions(mode)) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failed(reason);
        }
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failed(reason);
        }
        done += written;
    }
    if (!file.commit())
        return failed(file.errorString());
    return {};
}

WriteResult writeScripts(const SetupOptions &options, const SetupValues &values)
{
    const QDir folder(options.installFolder);
    const bool batch = options.form == ScriptForm::WindowsBatch;

    const auto scriptText = [&](const QString &list) {
        return batch ? batchFileText(values.server, values.sender, list)
                     : shellScriptText(options.zelkorProgram, values.server, values.sender, list);
    };

    const WriteResult email =
        writeFileAtomically(folder.filePath(emailScriptName(options.form)), scriptText(values.emailList), !batch);
    if (!email.ok)
        return email;
    return writeFileAtomically(folder.filePath(pagerScriptName(options.form)), scriptText(values.pagerList), !batch);
}

} // namespace setup
