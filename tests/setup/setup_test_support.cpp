/*
 * Lets the setup tests act as the user and as the mail program. A timer polls for a modal message
 * box, notes what it shows and presses the chosen button, all from inside the box's own event loop
 * while the test's call is still blocked. For scripts, a small shell program is written that
 * stores its arguments as files; the runner starts a script with the record folder in its
 * environment, waits, and reads those files back. The fake must therefore be written before a
 * script that calls it is run.
 */
#include "setup_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace setup::test {

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
{
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::look);
    timer_.start();
}

void MessageBoxAnswerer::look()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Stopped before the click, so one object answers one box and a later box does not overwrite
    // what was noted.
    timer_.stop();
    seen_ = true;
    title_ = box->windowTitle();
    text_ = box->text();
    buttons_ = box->standardButtons();
    icon_ = box->icon();
    // Everything is read before the button is pressed, since the click ends the box.
    picture_ = box->grab();
    parentTitle_ = box->parentWidget() ? box->parentWidget()->windowTitle() : QString();
    if (QAbstractButton *button = box->button(answer_))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        box->reject(); // the expected button is missing: close the box so the test goes on and fails
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFakeZelkor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the fake zelkor %s", qPrintable(path));
    file.write("#!/bin/sh\n"
               "out=\"$ZELKOR_RECORD\"\n"
               "printf '%s' \"$#\" > \"$out/count\"\n"
               "printf '%s' \"$0\" > \"$out/program\"\n"
               "i=0\n"
               "for a in \"$@\"; do\n"
               "  i=$((i + 1))\n"
               "  printf '%s' \"$a\" > \"$out/arg$i\"\n"
               "done\n"
               "exit 7\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther);
}

ScriptRun runScript(const QString &script, const QString &argument, const QString &workFolder,
                    const QString &recordFolder, const QString &extraPath)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELKOR_RECORD"), recordFolder);
    if (!extraPath.isEmpty())
        environment.insert(QStringLiteral("PATH"),
                           extraPath + QLatin1Char(':') + environment.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workFolder);
    process.start(script, {argument});

    ScriptRun run;
    run.started = process.waitForStarted(10000);
    if (!run.started)
        return run;
    // A script that hangs is killed after ten seconds. The result then has started true, exitCode
    // still -1 and no arguments.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    // A crash also gives -1, so it cannot pass for a real exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());

    const QDir record(recordFolder);
    // The count bounds the reading, so argument files left by an earlier, longer run in the same
    // folder are ignored. If the fake never ran there, the missing file reads as empty and counts
    // as 0.
    const int count = QString::fromUtf8(readFile(record.filePath(QStringLiteral("count")))).toInt();
    for (int i = 1; i <= count; ++i)
        run.arguments += QString::fromUtf8(readFile(record.filePath(QStringLiteral("arg%1").arg(i))));
    return run;
}

} // namespace setup::test
