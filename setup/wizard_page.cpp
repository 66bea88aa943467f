/*
 * Provides the window that the wizard's pages share: a fixed size, a body layout and a row of
 * three buttons. It decides nothing itself: button presses, Esc and the close box become signals,
 * and the page stays up until the receiver hides it or accepts the close. The constructor makes
 * the buttons before a page's contents are added, so orderTabs() must run afterwards to put them
 * last.
 */
#include "wizard_page.h"

#include "artwork.h"
#include "wizard_texts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace setup {

namespace {

constexpr double twipsPerInch = 1440.0;

QPushButton *makeButton(const QString &caption, QWidget *parent, const char *name)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(caption);
    // Only Next is the default button; no other button takes Enter when it has the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Without a screen, 96 dpi is assumed. At 120 dpi the width is 6720 * 120 / 1440 = 560, and the
// height of 397.5 is rounded to 398.
QSize pageSizeInPixels(const QScreen *screen)
{
    const double dpiX = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    return {qRound(pageWidthTwips * dpiX / twipsPerInch), qRound(pageHeightTwips * dpiY / twipsPerInch)};
}

WizardPage::WizardPage(const QString &caption, bool lastPage)
{
    setWindowTitle(caption);
    setWindowIcon(setup::windowIcon());
    // A plain dialog frame: caption, system menu and close box, no help or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *outer = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    outer->addLayout(body_, 1);

    const QString nextCaption = QLatin1String(lastPage ? texts::finishButton : texts::nextButton);
    back_ = makeButton(QLatin1String(texts::backButton), this, "backButton");
    next_ = makeButton(nextCaption, this, "nextButton");
    cancel_ = makeButton(QLatin1String(texts::cancelButton), this, "cancelButton");
    next_->setDefault(true);

    // Back at the left, Next in the middle, Cancel at the right, all of one width.
    const int width = std::max({back_->sizeHint().width(), next_->sizeHint().width(),
                                cancel_->sizeHint().width(), 80});
    // The widest hint wins, with 80 as the least: hints of 75, 92 and 75 make three buttons of 92.
    for (QPushButton *button : {back_, next_, cancel_})
        button->setFixedWidth(width);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    outer->addSpacing(6);
    outer->addLayout(buttons);

    connect(back_, &QPushButton::clicked, this, &WizardPage::backClicked);
    connect(next_, &QPushButton::clicked, this, &WizardPage::nextClicked);
    connect(cancel_, &QPushButton::clicked, this, &WizardPage::cancelRequested);

    initialFocus_ = next_;
    // The frame is not known before the window is shown, so this first placing may be slightly
    // off; the wizard repeats it after show().
    placeOnScreen();
}

void WizardPage::orderTabs()
{
    QWidget *previous = nullptr;
    const auto chain = [&previous](QWidget *widget) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    };
    // Layouts are not widgets, so boxes inside nested layouts are still direct children of the
    // page. Labels drop out because they take no Tab focus.
    for (QWidget *widget : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const bool button = widget == back_ || widget == next_ || widget == cancel_;
        if (!button && (widget->focusPolicy() & Qt::TabFocus))
            chain(widget);
    }
    // On the Sender page the chain is server box, sender box, Back, Next, Cancel.
    for (QWidget *button : {back_, next_, cancel_})
        chain(button);
}

void WizardPage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on each show, so a page reached again through Back also starts at its first box.
    if (initialFocus_)
        initialFocus_->setFocus(Qt::OtherFocusReason);
}

void WizardPage::placeOnScreen()
{
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    setFixedSize(pageSizeInPixels(target));
    if (target) {
        // move() places the frame's corner, so the frame is centred and not the contents. A 448 ×
        // 348 frame in a free area of 1920 × 1040 at the origin goes to (736, 346).
        QRect frame = frameGeometry();
        frame.moveCenter(target->availableGeometry().center());
        move(frame.topLeft());
    }
}

// QDialog::reject() is not called, since it would hide the page before the user has answered.
void WizardPage::reject()
{
    // Esc: the same as pressing Cancel. The page stays unless the program ends.
    emit cancelRequested();
}

void WizardPage::closeEvent(QCloseEvent *event)
{
    // QDialog::closeEvent() is left out because it calls reject(), which would ask the exit
    // question through cancelRequested as well. Qt hides the window after this returns if the
    // receiver has accepted the event.
    event->ignore();
    emit closeRequested(event);
}

} // namespace setup
