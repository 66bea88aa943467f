// setup: the Tovrina setup wizard. Asks for an SMTP server, a sender address and the e-mail and
// pager recipients, and writes the two scripts that run zelkor with them.
#include "artwork.h"
#include "setup_options.h"
#include "setup_wizard.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The application comes first: it takes Qt's own options (-platform, -style, ...) out of the
    // arguments before ours are read.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("setup"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(setup::windowIcon());
    // Pages are hidden and shown in turn; only the wizard decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);

    const setup::ParsedOptions parsed = setup::parseSetupOptions(QApplication::arguments());
    if (!parsed.options) {
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }

    setup::SetupWizard wizard(*parsed.options);
    QObject::connect(&wizard, &setup::SetupWizard::ended, &app, [](int exitCode) { QApplication::exit(exitCode); });
    wizard.start();
    return QApplication::exec();
}
