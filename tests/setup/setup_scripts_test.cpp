// The scripts the wizard writes, without the widgets: the batch file bytes, the shell script run
// by /bin/sh against a fake zelkor, the atomic file writer and the command-line options.
#include "batch_scripts.h"
#include "script_writer.h"
#include "setup_options.h"
#include "setup_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace setup;
using setup::test::readFile;

namespace {

// Lowers the largest file this process may write while it lives, so that a write fails even for
// root. SIGXFSZ is ignored meanwhile, so the failing write returns EFBIG instead of ending us.
class FileSizeLimit {
public:
    // Saves the old limit and signal handler, then lowers the limit. A test must check active()
    // before it relies on a failing write, since setrlimit itself can fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit goes down: the default action of SIGXFSZ ends the process, so
        // there must be no moment with the low limit and the default handler.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. The hard limit stays where it was, so even a process
        // without root may raise the soft limit again in the destructor.
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in the opposite order: the limit is back up before the signal can end the process
        // again.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would put the limit and the handler back a second time when it died, possibly while
    // another object still needs them lowered.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

// Names in the folder, sorted so that they compare with a literal list. Hidden and system entries
// are included, so a temporary file with a leading dot or a broken link shows up as well. A folder
// that does not exist gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and calls a slot ending in
// _data first to fill the rows for the slot of the same name. A new test must be declared in this
// section to run at all.
class SetupScriptsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batchFileBytes_data();
    void batchFileBytes();
    void recipients_data();
    void recipients();
    void shellScriptText();
    void shellScriptPassesValuesAsTyped_data();
    void shellScriptPassesValuesAsTyped();
    void writerReplacesFilesAtomically();
    void writerFailures_data();
    void writerFailures();
    void writerKeepsOldFileWhenWriteFails();
    void options_data();
    void options();
};

// The expected values are whole files, byte for byte, including the carriage return and line feed
// at the end. %1 stands in the text for the batch file's first argument, the subject.
void SetupScriptsTest::batchFileBytes_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QByteArray>("expected");

    // An empty box still leaves its switch in the line, and the empty list yields one bare -to:
    // because it splits into one empty recipient.
    QTest::newRow("all empty") << QString() << QString() << QString()
                               << QByteArray("c:\\tovrina\\tovrina.exe -host: -from: -to: -quiet -nomsg -s:%1\r\n");
    QTest::newRow("two recipients")
        << "mail.example.com" << "alerts@example.com" << "jane@example.com -to:john@example.com"
        << QByteArray("c:\\tovrina\\tovrina.exe -host:mail.example.com -from:alerts@example.com "
                      "-to:jane@example.com -to:john@example.com -quiet -nomsg -s:%1\r\n");
    // " mail " keeps both blanks, and the blank between switches follows it, so two blanks stand
    // before -from:. In the same way the list's two leading blanks follow -to: directly.
    QTest::newRow("blanks kept, nothing trimmed")
        << " mail " << "a b@example.com " << "  x@example.com"
        << QByteArray("c:\\tovrina\\tovrina.exe -host: mail  -from:a b@example.com  -to:  x@example.com -quiet -nomsg -s:%1\r\n");
    // Both kinds of line break end a recipient. A break left in the text would cut the command in
    // two, and the second half would run as a command of its own.
    QTest::newRow("each typed line its own recipient, still one line")
        << "m" << "f" << "a@example.com\nb@example.com\r\nc@example.com"
        << QByteArray("c:\\tovrina\\tovrina.exe -host:m -from:f -to:a@example.com -to:b@example.com "
                      "-to:c@example.com -quiet -nomsg -s:%1\r\n");
    QTest::newRow("percent and quotes stay") << "m" << "\"Ops\" <ops@example.com>" << "%2"
        << QByteArray("c:\\tovrina\\tovrina.exe -host:m -from:\"Ops\" <ops@example.com> -to:%2 -quiet -nomsg -s:%1\r\n");
}

// Compared as bytes, not as text, so that a change of line ending or encoding fails too.
void SetupScriptsTest::batchFileBytes()
{
    QFETCH(QString, server);
    QFETCH(QString, sender);
    QFETCH(QString, list);
    QFETCH(QByteArray, expected);
    QCOMPARE(batchFileText(server, sender, list), expected);
}

// The rules for splitting a list, which the batch file and the shell script both depend on for
// their -to: switches.
void SetupScriptsTest::recipients_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty list gives one empty recipient") << QString() << QStringList{QString()};
    // Both lines are blank and dropped, yet the result is one empty recipient and not an empty
    // list, so a command never lacks its -to: switch.
    QTest::newRow("only line breaks") << "\n\r\n" << QStringList{QString()};
    QTest::newRow("one") << "a@example.com" << QStringList{"a@example.com"};
    QTest::newRow("separator") << "a@example.com -to:b@example.com -to:c@example.com"
                               << QStringList{"a@example.com", "b@example.com", "c@example.com"};
    // The line break after the last address does not add a fourth, empty recipient.
    QTest::newRow("lines") << "a@example.com\nb@example.com\r\nc@example.com\n"
                           << QStringList{"a@example.com", "b@example.com", "c@example.com"};
    QTest::newRow("lines and separators, blank lines dropped")
        << "a@example.com -to:b@example.com\n\nc@example.com" << QStringList{"a@example.com", "b@example.com", "c@example.com"};
    // The separator is exactly one blank and "-to:". Of the two blanks after the first address,
    // one belongs to the separator and the other stays with the address. The last separator has
    // nothing after it, and that empty piece is kept, unlike a blank line.
    QTest::newRow("pieces kept as typed") << " a@example.com  -to: b -to:" << QStringList{" a@example.com ", " b", ""};
    QTest::newRow("separator needs its blank") << "a@example.com-to:b" << QStringList{"a@example.com-to:b"};
}

void SetupScriptsTest::recipients()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QCOMPARE(splitRecipients(list), expected);
}

// Pins the whole script. Each switch forms one single-quoted word with its value, so the shell
// expands nothing in it. Only the subject is in double quotes, because $1 must be expanded when
// the script runs but not split at its blanks.
void SetupScriptsTest::shellScriptText()
{
    QCOMPARE(setup::shellScriptText("/opt/tovrina/zelkor", "mail.example.com", "alerts@example.com",
                                    "jane@example.com -to:john@example.com"),
             QByteArray("#!/bin/sh\n"
                        "# Written by the Tovrina setup program. Usage: this script SUBJECT\n"
                        "exec '/opt/tovrina/zelkor' '-host:mail.example.com' '-from:alerts@example.com' "
                        "'-to:jane@example.com' '-to:john@example.com' -quiet -nomsg \"-s:$1\"\n"));
    // A single quote cannot stand inside single quotes. The word is closed after "it", a quote
    // escaped by a backslash follows, and a new quoted part holds the "s".
    QCOMPARE(shellQuote("it's"), QByteArray("'it'\\''s'"));
}

// The expected lists are the arguments as the started program receives them, after the shell has
// taken its quoting away.
void SetupScriptsTest::shellScriptPassesValuesAsTyped_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all empty") << QString() << QString() << QString() << QString()
                               << QStringList{"-host:", "-from:", "-to:", "-quiet", "-nomsg", "-s:"};
    QTest::newRow("plain") << "mail.example.com" << "alerts@example.com" << "a@example.com -to:b@example.com"
                           << "Disk full"
                           << QStringList{"-host:mail.example.com", "-from:alerts@example.com", "-to:a@example.com",
                                          "-to:b@example.com", "-quiet", "-nomsg", "-s:Disk full"};
    // The line break in the list makes two recipients, cut right before "|touch". Each touch that
    // really ran would leave a file named INJECTED in the work folder, which the test looks for at
    // the end.
    QTest::newRow("shell syntax is never run")
        << "m; touch INJECTED" << "O'Brien \"ops\" $HOME `touch INJECTED` $(touch INJECTED) \\ * ?"
        << "x@example.com'; touch INJECTED; '\n|touch INJECTED&" << "$(touch INJECTED) 'q' \"d\" ; touch INJECTED"
        << QStringList{"-host:m; touch INJECTED", "-from:O'Brien \"ops\" $HOME `touch INJECTED` $(touch INJECTED) \\ * ?",
                       "-to:x@example.com'; touch INJECTED; '", "-to:|touch INJECTED&", "-quiet", "-nomsg",
                       "-s:$(touch INJECTED) 'q' \"d\" ; touch INJECTED"};
    // "-to:x" has no blank in front, so it is not a separator but part of the recipient, and
    // arrives as "-to:-to:x". The umlaut checks that the text travels as UTF-8 from the script to
    // the recorded argument.
    QTest::newRow("leading dash and non-ASCII") << "-v" << "Jörg <j@example.com>" << "-to:x" << "-s:y"
                                                << QStringList{"-host:-v", "-from:Jörg <j@example.com>", "-to:-to:x",
                                                               "-quiet", "-nomsg", "-s:-s:y"};
}

void SetupScriptsTest::shellScriptPassesValuesAsTyped()
{
    QFETCH(QString, server);
    QFETCH(QString, sender);
    QFETCH(QString, list);
    QFETCH(QString, subject);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    // "work" is the script's current folder, where a stray touch would put its file. The recorded
    // arguments go into "record", apart from it.
    QVERIFY(dir.mkdir("record") && dir.mkdir("work"));
    const QString zelkor = dir.filePath("fake zelkor"); // a blank in the path, too
    test::writeFakeZelkor(zelkor);
    const QString script = dir.filePath("email.sh");
    // The last argument asks for an executable file. runScript starts the script by its path,
    // without naming a shell, so it could not start without that permission.
    QVERIFY(writeFileAtomically(script, setup::shellScriptText(zelkor, server, sender, list), true).ok);

    const test::ScriptRun run = test::runScript(script, subject, dir.filePath("work"), dir.filePath("record"));
    QVERIFY(run.started);
    QCOMPARE(run.exitCode, 7); // exec hands zelkor's exit code on
    QCOMPARE(run.arguments, expected);
    // The fake records its own $0, which shows that the path with the blank reached exec as one
    // word.
    QCOMPARE(readFile(dir.filePath("record/program")), zelkor.toUtf8());
    // A quoting mistake would often show first as a complaint from the shell on standard error.
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    QVERIFY(!QFileInfo::exists(dir.filePath("work/INJECTED")));
}

void SetupScriptsTest::writerReplacesFilesAtomically()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    {
        // The inner block closes the file, so the old content is on disk before the writer
        // replaces it.
        QFile old(dir.filePath("email.sh"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old and much longer content that must not survive in any part\n");
    }

    SetupOptions options{folder.path(), "/opt/tovrina/zelkor", ScriptForm::PosixShell};
    const SetupValues values{"mail.example.com", "alerts@example.com", "a@example.com", "p@example.com"};
    QVERIFY(writeScripts(options, values).ok);
    // Exactly the two scripts: a temporary file that was not renamed or removed would be a third
    // entry.
    QCOMPARE(entriesOf(folder.path()), (QStringList{"email.sh", "page.sh"}));
    QCOMPARE(readFile(dir.filePath("email.sh")),
             setup::shellScriptText("/opt/tovrina/zelkor", "mail.example.com", "alerts@example.com", "a@example.com"));
    QCOMPARE(readFile(dir.filePath("page.sh")),
             setup::shellScriptText("/opt/tovrina/zelkor", "mail.example.com", "alerts@example.com", "p@example.com"));
    for (const char *name : {"email.sh", "page.sh"}) {
        const QFileInfo info(dir.filePath(name));
        QVERIFY2(info.isExecutable(), name);
        // The mask leaves out reading by group and others and execution by the group, so those
        // bits are not checked. What is checked is that the owner has all rights, others may
        // execute, and neither group nor others may write.
        QCOMPARE(info.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther);
    }

    // The second run goes into the same folder. The batch files have names of their own, so the
    // shell scripts of the first run stay and four entries are expected.
    options.form = ScriptForm::WindowsBatch;
    QVERIFY(writeScripts(options, values).ok);
    QCOMPARE(entriesOf(folder.path()), (QStringList{"email.bat", "email.sh", "page.bat", "page.sh"}));
    QCOMPARE(readFile(dir.filePath("page.bat")),
             QByteArray("c:\\tovrina\\tovrina.exe -host:mail.example.com -from:alerts@example.com -to:p@example.com "
                        "-quiet -nomsg -s:%1\r\n"));
}

// The layout is also the name of the install folder below the temporary one, so failingFile begins
// with it.
void SetupScriptsTest::writerFailures_data()
{
    QTest::addColumn<QString>("layout"); // what is prepared in the temporary folder
    QTest::addColumn<QString>("failingFile");
    QTest::addColumn<QString>("reasonPart");
    QTest::addColumn<QStringList>("entriesAfter");

    QTest::newRow("folder missing") << "missing" << "missing/email.sh" << "does not exist" << QStringList{};
    QTest::newRow("folder is a file") << "file" << "file/email.sh" << "is not a folder" << QStringList{"file"};
    // "director" is the common part of "directory" and "directories"; the comparison ignores case,
    // so the test does not hang on the full wording.
    QTest::newRow("email script is a folder") << "email-dir" << "email-dir/email.sh" << "director"
                                              << QStringList{"email-dir"};
    // The e-mail script is written first, so it is already in place when the pager script fails.
    QTest::newRow("pager script is a folder, e-mail script kept") << "page-dir" << "page-dir/page.sh" << "director"
                                                                  << QStringList{"page-dir"};
}

void SetupScriptsTest::writerFailures()
{
    QFETCH(QString, layout);
    QFETCH(QString, failingFile);
    QFETCH(QString, reasonPart);
    QFETCH(QStringList, entriesAfter);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    if (layout == "file") {
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (layout == "email-dir") {
        // A folder sits where the script should go. A file cannot be renamed over a folder even by
        // root, so this fails for any user, where missing permissions would not stop root.
        QVERIFY(dir.mkpath("email-dir/email.sh"));
    } else if (layout == "page-dir") {
        QVERIFY(dir.mkpath("page-dir/page.sh"));
    }

    const SetupOptions options{dir.filePath(layout), "zelkor", ScriptForm::PosixShell};
    const WriteResult result = writeScripts(options, SetupValues{"m", "f", "e", "p"});
    QVERIFY(!result.ok);
    // The failure names the script that could not be written, even when the folder is what is
    // wrong.
    QCOMPARE(result.failure.file, dir.filePath(failingFile));
    QVERIFY2(result.failure.reason.contains(reasonPart, Qt::CaseInsensitive), qPrintable(result.failure.reason));
    QCOMPARE(entriesOf(folder.path()), entriesAfter);
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));

    if (layout == "email-dir")
        QCOMPARE(entriesOf(dir.filePath(layout)), QStringList{"email.sh"}); // no temporary file left behind
    if (layout == "page-dir") {
        // There is no rollback: after a failed pager script the new e-mail script stays, complete.
        // The page.sh in this list is the folder prepared above.
        QCOMPARE(entriesOf(dir.filePath(layout)), (QStringList{"email.sh", "page.sh"}));
        QCOMPARE(readFile(dir.filePath("page-dir/email.sh")), setup::shellScriptText("zelkor", "m", "f", "e"));
    }
}

void SetupScriptsTest::writerKeepsOldFileWhenWriteFails()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath("email.sh");
    const QByteArray old = "#!/bin/sh\necho old\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // More than 4096 bytes, far over the limit of 64 set below, while the old file of 19 bytes
    // fits well under it.
    const QByteArray longScript = setup::shellScriptText("zelkor", QString(4096, 'm'), "f", "e");

    WriteResult result;
    {
        // Root may write anywhere; a file size limit still makes the write fail half-way.
        FileSizeLimit limit(64);
        // The limit holds for the whole process, a test log sent to a file included, so it lives
        // just for this check and one call. If the check fails and returns, the destructor still
        // lifts it.
        QVERIFY(limit.active());
        result = writeFileAtomically(path, longScript, true);
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.failure.file, path);
    QVERIFY(!result.failure.reason.isEmpty());
    // Old content untouched and no second entry: the new text must go to a temporary file first
    // and take the old name only once it is complete.
    QCOMPARE(readFile(path), old);
    QCOMPARE(entriesOf(folder.path()), QStringList{"email.sh"});

    // Permission bits do not hold root back, so as root this write would succeed and the check
    // would fail.
    if (geteuid() != 0) {
        // Without root, a folder without write permission fails the same way.
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        result = writeFileAtomically(path, longScript, true);
        // Restored before the checks, because a failing check returns at once and the temporary
        // folder could not then be emptied and removed.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!result.ok);
        QCOMPARE(readFile(path), old);
    }
}

void SetupScriptsTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("batch");

    // Relative program paths are resolved against the current folder, so their expected values are
    // put together at run time.
    const QString cwd = QDir::currentPath();
    QTest::newRow("defaults") << QStringList{"setup"} << true << 0 << "/opt/tovrina" << "/opt/tovrina/zelkor" << false;
    QTest::newRow("folder") << QStringList{"setup", "--install-dir", "/srv/t"} << true << 0 << "/srv/t"
                            << "/srv/t/zelkor" << false;
    // A bare name without a slash stays as it is, to be looked up on PATH when the script runs.
    QTest::newRow("program on PATH") << QStringList{"setup", "-d", "/srv/t", "--zelkor", "zelkor"} << true << 0
                                     << "/srv/t" << "zelkor" << false;
    // With a slash it is a path: made absolute and cleaned, so "bin/.." drops out and the current
    // folder plus "/zelkor" remains.
    QTest::newRow("relative program made absolute") << QStringList{"setup", "--zelkor=bin/../zelkor"} << true << 0
                                                    << "/opt/tovrina" << cwd + "/zelkor" << false;
    // The folder is kept as typed, but the program below it becomes absolute, so the script finds
    // it from whatever folder it is started in.
    QTest::newRow("relative folder") << QStringList{"setup", "-d", "out"} << true << 0 << "out" << cwd + "/out/zelkor"
                                     << false;
    QTest::newRow("batch files") << QStringList{"setup", "--batch", "-d", "/tmp"} << true << 0 << "/tmp"
                                 << "/tmp/zelkor" << true;
    // Help and mistakes both give no options, so the wizard does not run; only the exit code tells
    // them apart, 0 for help and 1 for a mistake.
    QTest::newRow("help") << QStringList{"setup", "--help"} << false << 0 << "" << "" << false;
    QTest::newRow("unknown option") << QStringList{"setup", "--nope"} << false << 1 << "" << "" << false;
    QTest::newRow("stray argument") << QStringList{"setup", "extra"} << false << 1 << "" << "" << false;
    QTest::newRow("empty folder") << QStringList{"setup", "--install-dir="} << false << 1 << "" << "" << false;
}

void SetupScriptsTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, runs);
    QFETCH(int, exitCode);
    QFETCH(QString, folder);
    QFETCH(QString, program);
    QFETCH(bool, batch);

    const ParsedOptions parsed = parseSetupOptions(arguments);
    QCOMPARE(parsed.options.has_value(), runs);
    QCOMPARE(parsed.exitCode, exitCode);
    // Without options there must be a message for the user. The return also keeps the lines below
    // from reading an empty optional.
    if (!runs) {
        QVERIFY(!parsed.message.isEmpty());
        return;
    }
    QCOMPARE(parsed.options->installFolder, folder);
    QCOMPARE(parsed.options->zelkorProgram, program);
    QCOMPARE(parsed.options->form == ScriptForm::WindowsBatch, batch);
}

// Makes a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(SetupScriptsTest)
#include "setup_scripts_test.moc"
