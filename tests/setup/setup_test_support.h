// Helpers for the setup tests: answering the wizard's message boxes, a fake zelkor that records
// its arguments, and running a written script.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace setup::test {

// Watches for the next application-modal QMessageBox and clicks one of its buttons, as a user
// would. What the box showed is kept for the test to check.
class MessageBoxAnswerer : public QObject {
    Q_OBJECT

public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer);

    bool seen() const { return seen_; }
    QString title() const { return title_; }
    QString text() const { return text_; }
    QMessageBox::StandardButtons buttons() const { return buttons_; }
    QMessageBox::Icon icon() const { return icon_; }
    QString parentTitle() const { return parentTitle_; }
    QPixmap picture() const { return picture_; } // the box as it was shown

private:
    void look();

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    bool seen_ = false;
    QString title_;
    QString text_;
    QString parentTitle_;
    QPixmap picture_;
    QMessageBox::StandardButtons buttons_;
    QMessageBox::Icon icon_ = QMessageBox::NoIcon;
};

QByteArray readFile(const QString &path);

// Writes an executable fake zelkor at path. When run it stores its argument count, each argument
// and its own name as files in the folder named by $ZELKOR_RECORD, and exits with 7.
void writeFakeZelkor(const QString &path);

struct ScriptRun {
    bool started = false;
    int exitCode = -1;
    QStringList arguments; // as the fake zelkor received them
    QString errors;        // what the script wrote to standard error
};

// Runs a script with one argument in workFolder; the fake zelkor records into recordFolder.
// extraPath goes in front of PATH when not empty.
ScriptRun runScript(const QString &script, const QString &argument, const QString &workFolder,
                    const QString &recordFolder, const QString &extraPath = {});

} // namespace setup::test
