// The wizard itself: the four values, the page transitions, the exit question and Finish.
#pragma once

#include "setup_options.h"
#include "setup_pages.h"
#include "setup_values.h"

#include <QObject>

class QCloseEvent;

namespace setup {

class SetupWizard : public QObject {
    Q_OBJECT

public:
    explicit SetupWizard(SetupOptions options, QObject *parent = nullptr);
    ~SetupWizard() override;

    // Shows the Welcome page.
    void start();

    const SetupValues &values() const { return values_; }
    const SetupOptions &options() const { return options_; }
    const PageSet &pages() const { return pages_; }
    WizardPage *page(PageId id) const { return pages_.page(id); }
    PageId currentPageId() const { return current_; }
    WizardPage *currentPage() const { return pages_.page(current_); }
    // False once the program has ended (by Finish, a Yes to the exit question or a failure).
    bool isRunning() const { return running_; }

signals:
    // The wizard is over and every page is hidden: the program should end with this code
    // (0 after Finish or a Yes to the exit question, 1 after a failed write).
    void ended(int exitCode);

private:
    void goNext();
    void goBack();
    void showPage(PageId target);
    void askToCancel();
    void askToClose(QCloseEvent *event);
    bool confirmExit();
    void finish();
    void end(int exitCode);

    SetupOptions options_;
    SetupValues values_;
    PageSet pages_;
    PageId current_ = PageId::Welcome;
    bool running_ = true;
};

} // namespace setup
