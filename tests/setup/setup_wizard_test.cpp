// The wizard as a user meets it: real page windows, typed keys, clicked buttons and the real
// message boxes, under the offscreen platform. Also renders every page to a PNG for people to see.
#include "setup_options.h"
#include "setup_test_support.h"
#include "setup_wizard.h"
#include "wizard_page.h"
#include "wizard_texts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace setup;
using setup::test::MessageBoxAnswerer;
using setup::test::readFile;

// Lets PageId be a column type in the test data. It has to stand at global scope, ahead of the
// addColumn and QFETCH calls that use it.
Q_DECLARE_METATYPE(setup::PageId)

namespace {

// Indexed by the numeric value of PageId, so the order here must follow the order of the
// enumeration.
const QStringList captions = {
    "Tovrina Setup Program - Welcome",
    "Tovrina Setup Program - Sender Information",
    "Tovrina Setup Program - Verify Sender Information",
    "Tovrina Setup Program - Email Addresses",
    "Tovrina Setup Program - Email Addresses Verification",
    "Tovrina Setup Program - Pager Addresses",
    "Tovrina Setup Program - Pager Addresses Verification",
    "Tovrina Setup Program - Finish",
};

// Hidden and system entries count too, so a leftover temporary file with a leading dot would be
// seen. A missing folder gives an empty list, the same as an empty one.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The tests compare this with a list of one page, which proves both that the right window shows
// and that no other does. The pointers are borrowed; the wizard's page set owns the pages.
QList<WizardPage *> visiblePages(const SetupWizard &wizard)
{
    QList<WizardPage *> visible;
    for (const auto &page : wizard.pages().pages)
        if (page->isVisible())
            visible += page.get();
    return visible;
}

// One wizard as main() runs it, with a spy on its end.
class Harness {
public:
    // The spy is attached before start(), so an end signal sent at any time in the run is counted.
    explicit Harness(SetupOptions options)
        : wizard(std::move(options)), ended(&wizard, &SetupWizard::ended)
    {
        wizard.start();
    }

    // The accessors ask the wizard anew on each call. The current page changes with a click, so a
    // pointer kept from before a click may mean a page that is hidden by now.
    const PageSet &set() const { return wizard.pages(); }
    WizardPage *current() const { return wizard.currentPage(); }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void next() { click(current()->nextButton()); }
    void back() { click(current()->backButton()); }
    void cancel() { click(current()->cancelButton()); }

    // Replaces a box's text by typing, as a user selecting all and typing over it.
    static void type(QLineEdit *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        // Deleting is a step of its own because an empty text types no key at all; without it the
        // old content would stay in the box.
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Types lines into a multi-line box, pressing Enter between them.
    static void type(QPlainTextEdit *box, const QStringList &lines)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        // Enter goes between lines, not after the last one. {"a", ""} therefore gives "a" and a
        // line break, and an empty list just clears the box.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, lines[i]);
        }
    }

    // Walks from the Welcome page to the target, typing the values on the way.
    void walkTo(PageId target, const QString &server, const QString &sender, const QStringList &emailLines,
                const QStringList &pagerLines)
    {
        // Goes forward only, so the target must not lie before the current page: the walk would
        // run on to Finish and press it. The loop stops on arrival, so the target's own boxes are
        // not filled. walkTo(PageId::Sender), for one, leaves the server box empty.
        while (wizard.currentPageId() != target) {
            switch (wizard.currentPageId()) {
            case PageId::Sender:
                type(set().serverBox, server);
                type(set().senderBox, sender);
                break;
            case PageId::Email:
                type(set().emailBox, emailLines);
                break;
            case PageId::Pager:
                type(set().pagerBox, pagerLines);
                break;
            default:
                break;
            }
            // Uses the real button, so the values are copied page by page just as they are for a
            // user.
            next();
        }
    }

    // The values that the tests on cancelling, closing and failed writing expect to find again.
    void walkTo(PageId target)
    {
        walkTo(target, "mail.example.com", "alerts@example.com", {"jane@example.com -to:john@example.com"},
               {"5550101@pager.example.com"});
    }

    // Declared before the spy, as members are built in this order: the spy needs a finished wizard
    // to attach to, and is destroyed before it.
    SetupWizard wizard;
    QSignalSpy ended;
};

// Fills the options directly, without the command line. The program path follows the same pattern
// as the default, the folder plus "zelkor".
SetupOptions optionsFor(const QString &folder, ScriptForm form = ScriptForm::PosixShell)
{
    return SetupOptions{folder, QDir(folder).filePath("zelkor"), form};
}

// The widget Tab moves to from widget: the next one in the focus chain that takes Tab focus.
QWidget *nextTabStop(QWidget *widget)
{
    // The focus chain is a ring, so the loop ends at the starting widget if nothing else takes
    // Tab, and then returns that widget. Only the focus policy is looked at, so a disabled button
    // still counts as a stop, such as Back on the Welcome page.
    QWidget *next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Labels without text, such as one that shows a picture, are left out. The texts come in the order
// the labels were added to the page, so the expected lists depend on that order as well as on the
// wording.
QStringList labelTexts(const QWidget *page)
{
    QStringList texts;
    for (const QLabel *label : page->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts += label->text();
    return texts;
}

// The rows for the tests that run once on each of the eight pages.
void addPageRows()
{
    QTest::addColumn<PageId>("page");
    const PageId pages[] = {PageId::Welcome, PageId::Sender, PageId::VerifySender, PageId::Email,
                            PageId::VerifyEmail, PageId::Pager, PageId::VerifyPager, PageId::Finish};
    // The row is named after the part behind the dash: "Tovrina Setup Program - Finish" becomes
    // "Finish". The enumeration value picks the caption.
    for (const PageId page : pages)
        QTest::newRow(qPrintable(captions[static_cast<int>(page)].section(" - ", 1))) << page;
}

} // namespace

namespace {

// A message handler is a plain function without any state, so the one to pass messages on to has
// to be kept in a global. It is set in initTestCase, before the first wizard is made.
QtMessageHandler defaultHandler = nullptr;

// The offscreen platform warns about every window operation it lacks (raise, size hints);
// those lines say nothing about the wizard, so they are kept out of the test log.
void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings with this beginning are dropped. Everything else goes on to Qt Test's own
    // handler, which still puts it in the log.
    if (type == QtWarningMsg && message.startsWith("This plugin does not support"))
        return;
    defaultHandler(type, context, message);
}

} // namespace

// Each test makes its own temporary folder and its own wizard, so no typed value or written file
// carries over from one to the next.
class SetupWizardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest installs its handler when it starts; ours goes in front of it.
    void initTestCase() { defaultHandler = qInstallMessageHandler(quietOffscreenWarnings); }
    void pageOrderForwardAndBack();
    void pageContents();
    void valuesKeptAndCopiedAgainAfterBack();
    void enterAndEscape();
    void cancelNoKeepsPageAndValues_data() { addPageRows(); }
    void cancelNoKeepsPageAndValues();
    void cancelYesWritesNothing_data() { addPageRows(); }
    void cancelYesWritesNothing();
    void closeAsksTheSameQuestion_data();
    void closeAsksTheSameQuestion();
    void finishWritesBatchFiles_data();
    void finishWritesBatchFiles();
    void finishWritesShellScriptsThatRun_data();
    void finishWritesShellScriptsThatRun();
    void unwritableFolder_data();
    void unwritableFolder();
    void renderPages();
};

// Walks all eight pages forward and then back, checking on the way forward what they have in
// common: size, place, buttons and focus. Finish is reached but not pressed, so no end signal and
// no file may appear.
void SetupWizardTest::pageOrderForwardAndBack()
{
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    // 6720 × 4770 twips at 1440 twips an inch, at the screen's logical resolution.
    QCOMPARE(pageSizeInPixels(nullptr), QSize(448, 318)); // 96 dpi, the usual desktop
    const QScreen *primary = QGuiApplication::primaryScreen();
    // The same sum with the real screen's resolution, worked out for width and height apart, as
    // the two can differ.
    const QSize size = pageSizeInPixels(primary);
    QCOMPARE(size, QSize(qRound(6720 * primary->logicalDotsPerInchX() / 1440),
                         qRound(4770 * primary->logicalDotsPerInchY() / 1440)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // The index serves as page id, caption index and expected position all at once.
    for (int i = 0; i < 8; ++i) {
        const PageId id = static_cast<PageId>(i);
        QCOMPARE(h.wizard.currentPageId(), id);
        WizardPage *page = h.current();
        QCOMPARE(visiblePages(h.wizard), QList<WizardPage *>{page});
        QCOMPARE(page->windowTitle(), captions[i]);
        QVERIFY(!page->windowIcon().isNull());

        // Fixed size, centred on the screen.
        QCOMPARE(page->size(), size);
        // Minimum and maximum equal to the size are what keeps the user from resizing the window.
        QCOMPARE(page->minimumSize(), size);
        QCOMPARE(page->maximumSize(), size);
        // Up to two pixels off in all, across and down together, because halving odd sizes rounds.
        QVERIFY2((page->frameGeometry().center() - screen.center()).manhattanLength() <= 2,
                 qPrintable(QString("page %1 not centred: %2,%3 %4x%5 on %6x%7").arg(i).arg(page->frameGeometry().x()).arg(page->frameGeometry().y()).arg(page->frameGeometry().width()).arg(page->frameGeometry().height()).arg(screen.width()).arg(screen.height())));

        // Back | Next or Finish | Cancel, left to right, with tool tips and roles.
        const QString nextCaption = i == 7 ? "Finish" : "Next";
        QCOMPARE(page->backButton()->text(), QString("Back"));
        QCOMPARE(page->nextButton()->text(), nextCaption);
        QCOMPARE(page->cancelButton()->text(), QString("Cancel"));
        for (QPushButton *button : {page->backButton(), page->nextButton(), page->cancelButton()})
            QCOMPARE(button->toolTip(), button->text());
        QVERIFY(page->backButton()->x() < page->nextButton()->x());
        QVERIFY(page->nextButton()->x() < page->cancelButton()->x());
        QVERIFY(qAbs(page->nextButton()->geometry().center().x() - page->width() / 2) <= 2);
        QVERIFY(page->nextButton()->isDefault());
        // In a dialog, an auto-default button takes over Enter when it gets the focus. With this
        // off for Back and Cancel, Enter stays with Next.
        QVERIFY(!page->backButton()->isDefault() && !page->backButton()->autoDefault());
        QVERIFY(!page->cancelButton()->isDefault() && !page->cancelButton()->autoDefault());
        QCOMPARE(page->backButton()->isEnabled(), i > 0);

        // Typing goes straight into the page's entry box; Tab walks the boxes, then the buttons.
        QWidget *entry = id == PageId::Sender ? static_cast<QWidget *>(h.set().serverBox)
            : id == PageId::Email             ? static_cast<QWidget *>(h.set().emailBox)
            : id == PageId::Pager             ? static_cast<QWidget *>(h.set().pagerBox)
                                              : static_cast<QWidget *>(page->nextButton());
        // Pages without an entry box start on Next. focusWidget() names the child chosen within
        // its window, so the check does not depend on the window being the active one.
        QCOMPARE(page->focusWidget(), entry);
        // Only this page has two entry boxes, so the step from box to box is checked here alone.
        if (id == PageId::Sender) {
            QCOMPARE(nextTabStop(h.set().serverBox), h.set().senderBox);
            QCOMPARE(nextTabStop(h.set().senderBox), page->backButton());
        }
        QCOMPARE(nextTabStop(page->backButton()), page->nextButton());
        QCOMPARE(nextTabStop(page->nextButton()), page->cancelButton());

        if (i == 0) {
            h.back(); // disabled: nothing happens
            QCOMPARE(h.wizard.currentPageId(), PageId::Welcome);
        }
        if (i < 7)
            h.next();
    }
    QCOMPARE(h.ended.count(), 0);

    // Back from Finish to Welcome, one page at a time, with again just one window showing after
    // each step.
    for (int i = 7; i > 0; --i) {
        QCOMPARE(h.wizard.currentPageId(), static_cast<PageId>(i));
        h.back();
        QCOMPARE(h.wizard.currentPageId(), static_cast<PageId>(i - 1));
        QCOMPARE(visiblePages(h.wizard), QList<WizardPage *>{h.current()});
    }
    QCOMPARE(h.ended.count(), 0);
    // Paging through, in either direction, must write nothing; files appear only once Finish is
    // pressed.
    QVERIFY(entriesOf(folder.path()).isEmpty());
}

// Texts are compared to the letter, double blanks and line breaks included, so a new wording in
// the wizard needs the same change here. Nothing is typed or clicked, so this is the state right
// after the start.
void SetupWizardTest::pageContents()
{
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    const PageSet &set = h.set();

    QCOMPARE(labelTexts(set.page(PageId::Welcome)),
             QStringList{"Welcome to the Tovrina Setup Program.  To continue with the setup, press Next.  "
                         "To quit setup, you can press Cancel at any time."});
    // The picture's label has no text and is missing from the list above, so it is found by its
    // object name, which has to stay the same in the page.
    QVERIFY(!set.page(PageId::Welcome)->findChild<QLabel *>("welcomePicture")->pixmap().isNull());
    QCOMPARE(labelTexts(set.page(PageId::Sender)),
             (QStringList{"Enter the name of the SMTP server to be used (i.e. mail.example.com):",
                          "Enter the sender's email address (i.e. alerts@example.com):"}));
    QCOMPARE(labelTexts(set.page(PageId::VerifySender)),
             (QStringList{"You entered the following information:", "SMTP Server:", "Email Address:",
                          "If this is correct, press Next.  If not, click Back and make the necessary changes."}));
    QCOMPARE(labelTexts(set.page(PageId::Email)),
             QStringList{"Enter all of the email addresses of those to be contacted.  Seperate entries by \n"
                         "\" -to:\"  (i.e. ann@example.com -to:bob@example.com)"});
    QCOMPARE(labelTexts(set.page(PageId::VerifyEmail)),
             QStringList{"You entered the following email addresses.  If this is correct, press next or press "
                         "back to make changes."});
    QCOMPARE(labelTexts(set.page(PageId::Pager)),
             QStringList{"Enter all of the pager addresses of those to be contacted. Separate entries by "
                         "\" -to:\"  (i.e. pager1@example.net -to:pager2@example.net):"});
    QCOMPARE(labelTexts(set.page(PageId::VerifyPager)),
             QStringList{"You entered the following pager addresses.  If this is correct, press next or press "
                         "back to make changes."});
    // The page names the files Finish writes: shell scripts in this form.
    QCOMPARE(labelTexts(set.page(PageId::Finish)),
             QStringList{"To create the email.sh and page.sh files, click Finish."});

    // Entry boxes take typing; the verification boxes are read-only on the button face.
    for (QLineEdit *box : {set.serverBox, set.senderBox})
        QVERIFY(!box->isReadOnly());
    for (QPlainTextEdit *box : {set.emailBox, set.pagerBox})
        QVERIFY(!box->isReadOnly());
    for (QLineEdit *box : {set.verifyServerBox, set.verifySenderBox}) {
        QVERIFY(box->isReadOnly());
        // The read-only look comes from a background in the button colour. Comparing two roles of
        // the same palette holds for any theme.
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Button));
    }
    for (QPlainTextEdit *box : {set.verifyEmailBox, set.verifyPagerBox}) {
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Button));
    }
    // The scroll bar is there from the start, also on an empty box, so the text width does not
    // jump when a list grows.
    for (QPlainTextEdit *box : {set.emailBox, set.verifyEmailBox, set.pagerBox, set.verifyPagerBox})
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Every box exists and is empty before the first copy.
    for (QLineEdit *box : {set.serverBox, set.senderBox, set.verifyServerBox, set.verifySenderBox})
        QVERIFY(box->text().isEmpty());
}

// Typed text lives in the entry box, and Next copies it to the wizard's values and the
// verification box. The test goes forward, back and forward again to show that going back loses
// nothing and that every Next copies afresh.
void SetupWizardTest::valuesKeptAndCopiedAgainAfterBack()
{
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    const PageSet &set = h.set();

    h.next();
    Harness::type(set.serverBox, "mail.example.com");
    Harness::type(set.senderBox, "alerts@example.com");
    h.next();
    QCOMPARE(set.verifyServerBox->text(), QString("mail.example.com"));
    QCOMPARE(set.verifySenderBox->text(), QString("alerts@example.com"));
    QCOMPARE(h.wizard.values().server, QString("mail.example.com"));
    QCOMPARE(h.wizard.values().sender, QString("alerts@example.com"));

    // Back keeps what was typed; changing only the server and going on copies both again.
    h.back();
    QCOMPARE(set.serverBox->text(), QString("mail.example.com"));
    QCOMPARE(set.senderBox->text(), QString("alerts@example.com"));
    Harness::type(set.serverBox, "relay.example.com");
    Harness::type(set.senderBox, "alerts@example.com"); // retyped the same
    h.next();
    QCOMPARE(set.verifyServerBox->text(), QString("relay.example.com"));
    QCOMPARE(set.verifySenderBox->text(), QString("alerts@example.com"));

    // A change followed by Back (not Next) is kept in the box but copied nowhere yet.
    h.back();
    Harness::type(set.senderBox, "ops@example.com");
    h.back();
    QCOMPARE(h.wizard.currentPageId(), PageId::Welcome);
    QCOMPARE(h.wizard.values().sender, QString("alerts@example.com"));
    QCOMPARE(set.verifySenderBox->text(), QString("alerts@example.com"));
    h.next();
    QCOMPARE(set.senderBox->text(), QString("ops@example.com"));
    h.next();
    QCOMPARE(set.verifySenderBox->text(), QString("ops@example.com"));
    // The server was not touched in this round, yet it still holds the value of the round before.
    QCOMPARE(h.wizard.values().server, QString("relay.example.com"));
    QCOMPARE(h.wizard.values().sender, QString("ops@example.com"));

    // The lists, typed over several lines, go across as typed and again after Back.
    h.next();
    Harness::type(set.emailBox, {"jane@example.com -to:john@example.com", "ann@example.com"});
    h.next();
    QCOMPARE(set.verifyEmailBox->toPlainText(), QString("jane@example.com -to:john@example.com\nann@example.com"));
    h.back();
    QCOMPARE(set.emailBox->toPlainText(), QString("jane@example.com -to:john@example.com\nann@example.com"));
    // Ctrl+End moves the cursor to the end of the whole text, so what follows is added as a third
    // line instead of landing inside the old text.
    QTest::keyClick(set.emailBox, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(set.emailBox, Qt::Key_Return);
    QTest::keyClicks(set.emailBox, "bob@example.com");
    h.next();
    QCOMPARE(set.verifyEmailBox->toPlainText(),
             QString("jane@example.com -to:john@example.com\nann@example.com\nbob@example.com"));
    QCOMPARE(h.wizard.values().emailList, set.verifyEmailBox->toPlainText());

    h.next();
    Harness::type(set.pagerBox, {"5550101@pager.example.com"});
    h.next();
    QCOMPARE(set.verifyPagerBox->toPlainText(), QString("5550101@pager.example.com"));
    h.back();
    // The empty second line stands for a last Enter. The line break is expected in the copy as
    // well: the wizard trims nothing, and blank lines are dropped only when the scripts are made.
    Harness::type(set.pagerBox, {"5550102@pager.example.com", ""});
    h.next();
    QCOMPARE(set.verifyPagerBox->toPlainText(), QString("5550102@pager.example.com\n"));
    QCOMPARE(h.wizard.values().pagerList, QString("5550102@pager.example.com\n"));
    // The e-mail list was not touched by the pager pages.
    QCOMPARE(h.wizard.values().emailList, QString("jane@example.com -to:john@example.com\nann@example.com\nbob@example.com"));
}

void SetupWizardTest::enterAndEscape()
{
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    // The key goes to the page itself and not to a button, which shows that the window passes
    // Enter on to its default button.
    QTest::keyClick(h.current(), Qt::Key_Return);
    QCOMPARE(h.wizard.currentPageId(), PageId::Sender);

    // Enter in a one-line box presses the default button.
    Harness::type(h.set().serverBox, "mail.example.com");
    QTest::keyClick(h.set().serverBox, Qt::Key_Return);
    QCOMPARE(h.wizard.currentPageId(), PageId::VerifySender);
    QCOMPARE(h.set().verifyServerBox->text(), QString("mail.example.com"));
    // Key_Enter is the one on the number pad and has a code of its own, so it is tried separately
    // from Key_Return.
    QTest::keyClick(h.current(), Qt::Key_Enter);
    QCOMPARE(h.wizard.currentPageId(), PageId::Email);

    // Enter in a multi-line box is a line break, not Next.
    Harness::type(h.set().emailBox, {"a@example.com"});
    QTest::keyClick(h.set().emailBox, Qt::Key_Return);
    QCOMPARE(h.wizard.currentPageId(), PageId::Email);
    QCOMPARE(h.set().emailBox->toPlainText(), QString("a@example.com\n"));

    // Esc is Cancel: the exit question, here answered No.
    {
        // Made before the key press: the question blocks the call until it is answered, so an
        // answerer made afterwards would come too late.
        MessageBoxAnswerer answer(QMessageBox::No);
        QTest::keyClick(h.set().emailBox, Qt::Key_Escape);
        QVERIFY(answer.seen());
        QCOMPARE(answer.title(), QString("Exit Tovrina?"));
    }
    QCOMPARE(h.wizard.currentPageId(), PageId::Email);
    QVERIFY(h.current()->isVisible());
    QCOMPARE(h.ended.count(), 0);
}

// Answering No must leave everything as it was: page, copied values, text not copied yet, and the
// way forward. Runs once for each page.
void SetupWizardTest::cancelNoKeepsPageAndValues()
{
    QFETCH(PageId, page);
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    h.walkTo(page);
    // Something typed but not yet copied must survive too.
    Harness::type(h.set().pagerBox, {"typed@pager.example.com"});

    const SetupValues before = h.wizard.values();
    {
        MessageBoxAnswerer answer(QMessageBox::No);
        h.cancel();
        QVERIFY(answer.seen());
        QCOMPARE(answer.title(), QString("Exit Tovrina?"));
        QCOMPARE(answer.text(), QString("Are you sure you want to exit?"));
        QCOMPARE(answer.buttons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answer.icon(), QMessageBox::Question);
        // The question belongs to the page it was asked from, which keeps it in front of that
        // window.
        QCOMPARE(answer.parentTitle(), captions[static_cast<int>(page)]);
    }
    QCOMPARE(h.wizard.currentPageId(), page);
    QCOMPARE(visiblePages(h.wizard), QList<WizardPage *>{h.current()});
    QVERIFY(h.wizard.isRunning());
    QCOMPARE(h.ended.count(), 0);
    QCOMPARE(h.wizard.values().server, before.server);
    QCOMPARE(h.wizard.values().sender, before.sender);
    QCOMPARE(h.wizard.values().emailList, before.emailList);
    QCOMPARE(h.wizard.values().pagerList, before.pagerList);
    QCOMPARE(h.set().pagerBox->toPlainText(), QString("typed@pager.example.com"));
    // The walk fills the server box only when it leaves the Sender page, so on Welcome and Sender
    // there is no value to look for.
    if (page > PageId::Sender)
        QCOMPARE(h.set().serverBox->text(), QString("mail.example.com"));
    QVERIFY(entriesOf(folder.path()).isEmpty());

    // The wizard goes on as before.
    if (page != PageId::Finish) {
        h.next();
        QCOMPARE(static_cast<int>(h.wizard.currentPageId()), static_cast<int>(page) + 1);
    }
}

// Answering Yes ends the wizard from any page, even from Finish with all values entered, and
// leaves the folder empty.
void SetupWizardTest::cancelYesWritesNothing()
{
    QFETCH(PageId, page);
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    h.walkTo(page);
    {
        MessageBoxAnswerer answer(QMessageBox::Yes);
        h.cancel();
        QVERIFY(answer.seen());
    }
    QCOMPARE(h.ended.count(), 1);
    // The signal's argument is the program's exit code. Leaving on purpose is not an error, so it
    // is 0.
    QCOMPARE(h.ended.first().first().toInt(), 0);
    QVERIFY(!h.wizard.isRunning());
    QVERIFY(visiblePages(h.wizard).isEmpty());
    QVERIFY(entriesOf(folder.path()).isEmpty());
}

// A few pages with each answer are enough here, since the cancel tests already go through all
// eight.
void SetupWizardTest::closeAsksTheSameQuestion_data()
{
    QTest::addColumn<PageId>("page");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Welcome, No") << PageId::Welcome << false;
    QTest::newRow("Verify e-mail, No") << PageId::VerifyEmail << false;
    QTest::newRow("Finish, No") << PageId::Finish << false;
    QTest::newRow("Sender, Yes") << PageId::Sender << true;
    QTest::newRow("Finish, Yes") << PageId::Finish << true;
}

void SetupWizardTest::closeAsksTheSameQuestion()
{
    QFETCH(PageId, page);
    QFETCH(bool, yes);
    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    h.walkTo(page);
    // Kept from before, so that after a No the visible window can be compared with the very same
    // page object.
    WizardPage *shown = h.current();

    bool closed = false;
    {
        MessageBoxAnswerer answer(yes ? QMessageBox::Yes : QMessageBox::No);
        // close() returns only after the question is answered. It gives false when the page
        // refused to close, which is what No must lead to.
        closed = shown->close(); // what the close box and the system menu do
        QVERIFY(answer.seen());
        QCOMPARE(answer.title(), QString("Exit Tovrina?"));
        QCOMPARE(answer.text(), QString("Are you sure you want to exit?"));
        QCOMPARE(answer.buttons(), QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(closed, yes);
    if (yes) {
        QCOMPARE(h.ended.count(), 1);
        QCOMPARE(h.ended.first().first().toInt(), 0);
        QVERIFY(visiblePages(h.wizard).isEmpty());
    } else {
        QCOMPARE(h.ended.count(), 0);
        QCOMPARE(h.wizard.currentPageId(), page);
        QCOMPARE(visiblePages(h.wizard), QList<WizardPage *>{shown});
        // Next on the Sender page is what copies the server. In the Welcome row the value is
        // therefore still empty, and in the later rows it is the one typed on the walk.
        QCOMPARE(h.wizard.values().server, page > PageId::Sender ? QString("mail.example.com") : QString());
    }
    QVERIFY(entriesOf(folder.path()).isEmpty());
}

void SetupWizardTest::finishWritesBatchFiles_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("emailLines");
    QTest::addColumn<QStringList>("pagerLines");
    QTest::addColumn<QByteArray>("emailBat");
    QTest::addColumn<QByteArray>("pageBat");

    // With all boxes empty the two files are the same, each with one bare -to: switch.
    const QByteArray empty = "c:\\tovrina\\tovrina.exe -host: -from: -to: -quiet -nomsg -s:%1\r\n";
    QTest::newRow("every box empty") << QString() << QString() << QStringList{} << QStringList{} << empty << empty;
    QTest::newRow("two e-mail recipients, one pager")
        << "mail.example.com" << "alerts@example.com" << QStringList{"jane@example.com -to:john@example.com"}
        << QStringList{"5550101@pager.example.com"}
        << QByteArray("c:\\tovrina\\tovrina.exe -host:mail.example.com -from:alerts@example.com "
                      "-to:jane@example.com -to:john@example.com -quiet -nomsg -s:%1\r\n")
        << QByteArray("c:\\tovrina\\tovrina.exe -host:mail.example.com -from:alerts@example.com "
                      "-to:5550101@pager.example.com -quiet -nomsg -s:%1\r\n");
    // The e-mail list ends in a blank line, which is dropped. The first pager line ends in a
    // separator followed by a line break; together they part two recipients and add no empty one.
    // The blanks around the server stay, which gives two blanks before -from:.
    QTest::newRow("lists over several lines: one recipient a line, one line a file")
        << " mail.example.com " << "alerts@example.com" << QStringList{"jane@example.com", "john@example.com", ""}
        << QStringList{"5550101@pager.example.com -to:", "5550102@pager.example.com"}
        << QByteArray("c:\\tovrina\\tovrina.exe -host: mail.example.com  -from:alerts@example.com "
                      "-to:jane@example.com -to:john@example.com -quiet -nomsg -s:%1\r\n")
        << QByteArray("c:\\tovrina\\tovrina.exe -host: mail.example.com  -from:alerts@example.com "
                      "-to:5550101@pager.example.com -to:5550102@pager.example.com -quiet -nomsg -s:%1\r\n");
}

// Starts from the command line, as the program does, so --batch and --install-dir are followed
// right through to the bytes on disk.
void SetupWizardTest::finishWritesBatchFiles()
{
    QFETCH(QString, server);
    QFETCH(QString, sender);
    QFETCH(QStringList, emailLines);
    QFETCH(QStringList, pagerLines);
    QFETCH(QByteArray, emailBat);
    QFETCH(QByteArray, pageBat);

    QTemporaryDir folder;
    const ParsedOptions parsed = parseSetupOptions({"setup", "--batch", "--install-dir", folder.path()});
    QVERIFY(parsed.options);
    Harness h(*parsed.options);
    h.walkTo(PageId::Finish, server, sender, emailLines, pagerLines);
    QCOMPARE(labelTexts(h.current()), QStringList{"To create the email.bat and page.bat files, click Finish."});
    {
        // Success shows no box. Should one come up after all, the answerer closes it, so the test
        // fails at the check below instead of hanging in the box's event loop.
        MessageBoxAnswerer noBoxExpected(QMessageBox::Ok);
        h.next(); // Finish
        QVERIFY(!noBoxExpected.seen());
    }
    QCOMPARE(h.ended.count(), 1);
    QCOMPARE(h.ended.first().first().toInt(), 0);
    QVERIFY(visiblePages(h.wizard).isEmpty());
    // Only the two batch files: neither shell scripts nor temporary files beside them.
    QCOMPARE(entriesOf(folder.path()), (QStringList{"email.bat", "page.bat"}));
    QCOMPARE(readFile(QDir(folder.path()).filePath("email.bat")), emailBat);
    QCOMPARE(readFile(QDir(folder.path()).filePath("page.bat")), pageBat);
}

void SetupWizardTest::finishWritesShellScriptsThatRun_data()
{
    QTest::addColumn<bool>("onPath");
    QTest::newRow("zelkor on PATH") << true;
    QTest::newRow("zelkor in the install folder") << false;
}

// The whole chain in the shell form: awkward text typed into the boxes, scripts written by Finish,
// then both scripts run and their arguments read back.
void SetupWizardTest::finishWritesShellScriptsThatRun()
{
    QFETCH(bool, onPath);
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkdir("install") && dir.mkdir("bin") && dir.mkdir("work") && dir.mkdir("record"));
    const QString install = dir.filePath("install");
    // On PATH the fake lives in "bin" and the script names just "zelkor". Otherwise it lies in the
    // install folder, where the default path derived from --install-dir points.
    const QString fake = onPath ? dir.filePath("bin/zelkor") : dir.filePath("install/zelkor");
    test::writeFakeZelkor(fake);

    QStringList arguments{"setup", "--install-dir", install};
    if (onPath)
        arguments += {"--zelkor", "zelkor"};
    const ParsedOptions parsed = parseSetupOptions(arguments);
    QVERIFY(parsed.options);
    Harness h(*parsed.options);

    const QString server = "mail.example.com; touch INJECTED";
    const QString sender = "\"Ops 'Night' Desk\" <ops@example.com> $(touch INJECTED) `touch INJECTED`";
    // Five recipients are typed on four lines with one left blank for nothing: the first line
    // holds two, the third is empty and dropped, and $HOME must arrive as typed.
    h.walkTo(PageId::Finish, server, sender,
             {"jane@example.com -to:john@example.com", "ann@example.com", "", "$HOME@example.com"},
             {"5550101@pager.example.com|touch INJECTED"});
    QCOMPARE(labelTexts(h.current()), QStringList{"To create the email.sh and page.sh files, click Finish."});
    h.next(); // Finish
    QCOMPARE(h.ended.count(), 1);
    QCOMPARE(h.ended.first().first().toInt(), 0);
    // In the second row the fake itself lies in the install folder and is listed as well.
    QCOMPARE(entriesOf(install),
             (onPath ? QStringList{"email.sh", "page.sh"} : QStringList{"email.sh", "page.sh", "zelkor"}));

    const QString subject = "Disk full on \"db1\" $(touch INJECTED); it's 100%";
    const QString record = dir.filePath("record");
    // "bin" is put at the front of PATH in both rows. When the fake is in the install folder "bin"
    // is empty, so the script can only reach it through its full path.
    const test::ScriptRun email =
        test::runScript(QDir(install).filePath("email.sh"), subject, dir.filePath("work"), record, dir.filePath("bin"));
    QVERIFY(email.started);
    QCOMPARE(email.exitCode, 7);
    QVERIFY2(email.errors.isEmpty(), qPrintable(email.errors));
    QCOMPARE(email.arguments,
             (QStringList{"-host:" + server, "-from:" + sender, "-to:jane@example.com", "-to:john@example.com",
                          "-to:ann@example.com", "-to:$HOME@example.com", "-quiet", "-nomsg", "-s:" + subject}));
    // $0 is the full path of the program that ran, which tells whether the copy in "bin" or the
    // one in the install folder was started.
    QCOMPARE(QString::fromUtf8(readFile(dir.filePath("record/program"))), fake);

    // Records into the same folder as the run before. That one left nine argument files and this
    // one writes six; the new count keeps the last three old ones out of the result.
    const test::ScriptRun pager =
        test::runScript(QDir(install).filePath("page.sh"), "Pager test", dir.filePath("work"), record, dir.filePath("bin"));
    QVERIFY(pager.started);
    QCOMPARE(pager.exitCode, 7);
    QCOMPARE(pager.arguments,
             (QStringList{"-host:" + server, "-from:" + sender, "-to:5550101@pager.example.com|touch INJECTED",
                          "-quiet", "-nomsg", "-s:Pager test"}));

    // A relative touch would land in the script's current folder, "work". The other two folders
    // are looked at in case a command ran from elsewhere.
    for (const QString &where : {dir.filePath("work"), install, root.path()})
        QVERIFY2(!QFileInfo::exists(QDir(where).filePath("INJECTED")), qPrintable(where));
}

void SetupWizardTest::unwritableFolder_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("failingName");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("folder does not exist") << "missing" << "email.sh" << "does not exist";
    QTest::newRow("e-mail script cannot be replaced") << "email-dir" << "email.sh" << "director";
    QTest::newRow("pager script cannot be replaced") << "page-dir" << "page.sh" << "director";
}

// Finish with a folder it cannot write to: one error box naming file and reason, then an orderly
// end. The wizard does not go back to let the user try again.
void SetupWizardTest::unwritableFolder()
{
    QFETCH(QString, layout);
    QFETCH(QString, failingName);
    QFETCH(QString, reasonPart);

    QTemporaryDir root;
    const QDir dir(root.path());
    const QString install = dir.filePath("install");
    // A folder with the script's name cannot be replaced by a file, which makes the write fail for
    // root too. For "missing" nothing is made, not even the install folder.
    if (layout == "email-dir")
        QVERIFY(dir.mkpath("install/email.sh"));
    if (layout == "page-dir")
        QVERIFY(dir.mkpath("install/page.sh"));

    Harness h(optionsFor(install));
    h.walkTo(PageId::Finish);
    // Has to exist before Finish is pressed, since the error box holds up that call until someone
    // answers.
    MessageBoxAnswerer answer(QMessageBox::Ok);
    h.next(); // Finish
    QVERIFY(answer.seen());
    QCOMPARE(answer.title(), QString("Tovrina Setup Program"));
    QCOMPARE(answer.icon(), QMessageBox::Critical);
    const QString failing = QDir(install).filePath(failingName);
    QVERIFY2(answer.text().contains(failing), qPrintable(answer.text()));
    QVERIFY2(answer.text().contains(reasonPart, Qt::CaseInsensitive), qPrintable(answer.text()));

    // The program ends in order, with a failure code.
    QCOMPARE(h.ended.count(), 1);
    // 1 tells a caller that the setup failed; success and cancelling both give 0.
    QCOMPARE(h.ended.first().first().toInt(), 1);
    QVERIFY(visiblePages(h.wizard).isEmpty());
    if (layout == "missing")
        QVERIFY(!QFileInfo::exists(install)); // never created
    if (layout == "page-dir")
        QVERIFY(QFileInfo(QDir(install).filePath("email.sh")).isExecutable()); // written before the failure
    // What remains is the obstacle itself, the folder named email.sh or page.sh, and in the pager
    // case also the finished e-mail script. A temporary file would be an extra entry.
    const QStringList left = layout == "missing" ? QStringList{}
        : layout == "email-dir"                  ? QStringList{"email.sh"}
                                                 : QStringList{"email.sh", "page.sh"};
    if (layout != "missing")
        QCOMPARE(entriesOf(install), left);
}

void SetupWizardTest::renderPages()
{
    // The pictures are meant to be looked at after the run, so they do not go into the temporary
    // folder. SETUP_PAGES_DIR chooses the place; unset, it is "setup-pages" below the current
    // folder.
    const QString outFolder = qEnvironmentVariable("SETUP_PAGES_DIR", QDir::current().filePath("setup-pages"));
    QVERIFY(QDir().mkpath(outFolder));

    QTemporaryDir folder;
    Harness h(optionsFor(folder.path()));
    for (int i = 0; i < 8; ++i) {
        WizardPage *page = h.current();
        QCOMPARE(page->windowTitle(), captions[i]);
        // Nothing may stick out of the page, overlap another widget, or be cut short.
        const QList<QWidget *> widgets = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // Only direct children are compared: their positions are all measured from the page's
        // corner, while those of deeper widgets count from their own parent.
        for (QWidget *widget : widgets) {
            if (!widget->isVisible())
                continue;
            QVERIFY2(page->rect().contains(widget->geometry()),
                     qPrintable(QString("%1: %2 sticks out").arg(captions[i], widget->metaObject()->className())));
            for (QWidget *other : widgets)
                if (other != widget && other->isVisible())
                    QVERIFY2(!widget->geometry().intersects(other->geometry()),
                             qPrintable(QString("%1: widgets overlap").arg(captions[i])));
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width. If that is more than the label has, the last lines would be cut off, which
            // can happen with a wider font.
            if (auto *label = qobject_cast<QLabel *>(widget); label && label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(QString("%1: label cut: %2").arg(captions[i], label->text())));
            // The size hint includes the caption, so a narrower button would cut its text.
            if (auto *button = qobject_cast<QPushButton *>(widget))
                QVERIFY(button->width() >= button->sizeHint().width());
        }
        // Numbered from 1, so Welcome is page1.png and Finish is page8.png.
        const QString file = QDir(outFolder).filePath(QString("page%1.png").arg(i + 1));
        QVERIFY2(page->grab().save(file), qPrintable(file));

        // The entry pages get a second picture with text in their boxes. The same text then shows
        // on the verification pages that follow, because Next copies it.
        switch (h.wizard.currentPageId()) {
        case PageId::Sender:
            Harness::type(h.set().serverBox, "mail.example.com");
            Harness::type(h.set().senderBox, "alerts@example.com");
            QVERIFY(page->grab().save(QDir(outFolder).filePath("page2-filled.png")));
            break;
        case PageId::Email:
            Harness::type(h.set().emailBox, {"jane@example.com -to:john@example.com", "ann@example.com"});
            QVERIFY(page->grab().save(QDir(outFolder).filePath("page4-filled.png")));
            break;
        case PageId::Pager:
            Harness::type(h.set().pagerBox, {"5550101@pager.example.com -to:5550102@pager.example.com"});
            QVERIFY(page->grab().save(QDir(outFolder).filePath("page6-filled.png")));
            break;
        default:
            break;
        }
        // Stops at Finish without pressing it, so this wizard is still running for the exit
        // question below.
        if (i < 7)
            h.next();
    }
    // The two message boxes a user can meet, over the Finish page.
    {
        MessageBoxAnswerer answer(QMessageBox::No);
        h.cancel();
        QVERIFY(answer.seen());
        QVERIFY(answer.picture().save(QDir(outFolder).filePath("exit-question.png")));
    }
    {
        // A second wizard with an install folder that does not exist, so that Finish brings up the
        // error box. The first one stays open on its Finish page meanwhile, since its question was
        // answered No.
        Harness failing(optionsFor(QDir(folder.path()).filePath("missing")));
        failing.walkTo(PageId::Finish);
        MessageBoxAnswerer answer(QMessageBox::Ok);
        failing.next();
        QVERIFY(answer.seen());
        // The picture was taken while the box was still open, so it can be saved now that the box
        // is gone.
        QVERIFY(answer.picture().save(QDir(outFolder).filePath("write-failure.png")));
    }
    qInfo("page renders in %s", qPrintable(outFolder));
}

// Makes a full QApplication, which widgets need, unlike the script tests that do without a user
// interface.
QTEST_MAIN(SetupWizardTest)
#include "setup_wizard_test.moc"
