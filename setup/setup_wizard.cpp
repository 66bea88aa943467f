/*
 * Drives the wizard as a small state machine: current_ names the page in view, and a table says
 * where Next and Back lead and what Next does first. Next copies typed text into values_ and into
 * the read-only boxes of the page that follows, and Finish passes values_ to the script writer.
 * Each way out goes through end(), which clears running_, hides the pages and emits ended().
 */
#include "setup_wizard.h"

#include "script_writer.h"
#include "wizard_texts.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <optional>
#include <utility>

namespace setup {

namespace {

// What Next does on a page besides moving on.
enum class Step { Move, CopySender, CopyEmailList, CopyPagerList, WriteScripts };

struct Transition {
    PageId page;
    std::optional<PageId> next; // none on the last page: Next is Finish there
    std::optional<PageId> back; // none on the first page: Back is disabled there
    Step step;
};

// Rows must stay in the order of PageId: transitionOf() indexes by the enum value and does not
// compare the page field. Pager has the value 5 and so must be the sixth row.
constexpr Transition transitions[pageCount] = {
    {PageId::Welcome, PageId::Sender, std::nullopt, Step::Move},
    {PageId::Sender, PageId::VerifySender, PageId::Welcome, Step::CopySender},
    {PageId::VerifySender, PageId::Email, PageId::Sender, Step::Move},
    {PageId::Email, PageId::VerifyEmail, PageId::VerifySender, Step::CopyEmailList},
    {PageId::VerifyEmail, PageId::Pager, PageId::Email, Step::Move},
    {PageId::Pager, PageId::VerifyPager, PageId::VerifyEmail, Step::CopyPagerList},
    {PageId::VerifyPager, PageId::Finish, PageId::Pager, Step::Move},
    {PageId::Finish, std::nullopt, PageId::VerifyPager, Step::WriteScripts},
};

const Transition &transitionOf(PageId page)
{
    return transitions[static_cast<std::size_t>(page)];
}

} // namespace

// options_ is declared before pages_ and so is initialised first; buildPages() must read the
// member, since the parameter has been moved from by then.
SetupWizard::SetupWizard(SetupOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options)), pages_(buildPages(options_.form))
{
    for (const auto &page : pages_.pages) {
        connect(page.get(), &WizardPage::nextClicked, this, &SetupWizard::goNext);
        connect(page.get(), &WizardPage::backClicked, this, &SetupWizard::goBack);
        connect(page.get(), &WizardPage::cancelRequested, this, &SetupWizard::askToCancel);
        // The event lives only while the signal is being emitted, so this must stay a direct
        // connection; a queued one would answer too late.
        connect(page.get(), &WizardPage::closeRequested, this, &SetupWizard::askToClose);
    }
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::start()
{
    showPage(PageId::Welcome);
}

void SetupWizard::goNext()
{
    if (!running_)
        return;
    const Transition &transition = transitionOf(current_);
    switch (transition.step) {
    case Step::Move:
        break;
    case Step::CopySender:
        // The copy is repeated on each Next, so after Back and a correction the verification page
        // shows the new text.
        values_.server = pages_.serverBox->text();
        pages_.verifyServerBox->setText(values_.server);
        values_.sender = pages_.senderBox->text();
        pages_.verifySenderBox->setText(values_.sender);
        break;
    case Step::CopyEmailList:
        values_.emailList = pages_.emailBox->toPlainText();
        pages_.verifyEmailBox->setPlainText(values_.emailList);
        break;
    case Step::CopyPagerList:
        values_.pagerList = pages_.pagerBox->toPlainText();
        pages_.verifyPagerBox->setPlainText(values_.pagerList);
        break;
    case Step::WriteScripts:
        finish();
        // The wizard has ended by now, so no further page may be shown.
        return;
    }
    if (transition.next)
        showPage(*transition.next);
}

void SetupWizard::goBack()
{
    if (!running_)
        return;
    if (const auto back = transitionOf(current_).back)
        showPage(*back);
}

void SetupWizard::showPage(PageId target)
{
    // Read before current_ changes, or the old page could not be found to hide it.
    WizardPage *from = currentPage();
    WizardPage *to = pages_.page(target);
    current_ = target;
    to->placeOnScreen();
    to->show();
    // Once shown, the window frame is known: centre the whole window, frame included.
    to->placeOnScreen();
    to->raise();
    to->activateWindow();
    // On start() both are the Welcome page, and hiding it would undo the show above. Otherwise the
    // old page goes only after the new one is up.
    if (from != to)
        from->hide();
}

bool SetupWizard::confirmExit()
{
    QMessageBox box(QMessageBox::Question, QLatin1String(texts::exitTitle), QLatin1String(texts::exitQuestion),
                    QMessageBox::Yes | QMessageBox::No, currentPage());
    box.setObjectName(QStringLiteral("exitQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    // Esc or closing the question counts as No, while Enter takes the default, Yes.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetupWizard::askToCancel()
{
    if (running_ && confirmExit())
        end(0);
}

void SetupWizard::askToClose(QCloseEvent *event)
{
    // A page that is already hidden (the program is ending) closes without a question.
    if (!running_ || confirmExit()) {
        event->accept();
        // The branch is also reached when the wizard is already over; ended() must not be emitted
        // a second time then.
        if (running_)
            end(0);
    } else {
        event->ignore();
    }
}

void SetupWizard::finish()
{
    const WriteResult result = writeScripts(options_, values_);
    if (!result.ok) {
        // Both texts go into one arg() call, which fills the places in a single pass: a "%2"
        // within the path stays as it is.
        QMessageBox box(QMessageBox::Critical, QLatin1String(texts::failureTitle),
                        QStringLiteral("Could not write the file %1.\n\n%2")
                            .arg(result.failure.file, result.failure.reason),
                        QMessageBox::Ok, currentPage());
        box.setObjectName(QStringLiteral("writeFailure"));
        box.exec();
        // A failed write ends the wizard with no second try.
        end(1);
        return;
    }
    end(0);
}

void SetupWizard::end(int exitCode)
{
    // Cleared before the pages are hidden, so a signal that still arrives from one of them finds
    // the wizard over. The pages are hidden and not deleted, because this can run inside a signal
    // from one of them.
    running_ = false;
    for (const auto &page : pages_.pages)
        page->hide();
    emit ended(exitCode);
}

} // namespace setup
