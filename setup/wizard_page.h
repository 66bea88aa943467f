// One page of the wizard: a fixed-size window, centred on the screen, with the page's caption,
// a body for its texts and boxes, and the row of Back, Next (or Finish) and Cancel buttons.
#pragma once

#include <QDialog>

class QCloseEvent;
class QPushButton;
class QScreen;
class QShowEvent;
class QVBoxLayout;

namespace setup {

// The page size in twips; 1440 twips make an inch.
inline constexpr int pageWidthTwips = 6720;
inline constexpr int pageHeightTwips = 4770;

// Converts the page size to pixels at the screen's logical resolution (448 × 318 at 96 dpi).
QSize pageSizeInPixels(const QScreen *screen);

class WizardPage : public QDialog {
    Q_OBJECT

public:
    WizardPage(const QString &caption, bool lastPage);

    // Where the page's own contents go, above the buttons.
    QVBoxLayout *body() const { return body_; }

    QPushButton *backButton() const { return back_; }
    QPushButton *nextButton() const { return next_; }
    QPushButton *cancelButton() const { return cancel_; }

    // Gives the window its fixed size for its screen and puts it in the middle of that screen.
    void placeOnScreen();

    // The widget that has the focus when the page is shown (by default the Next button), and
    // the Tab order: the page's own widgets in the order they were added, then the buttons.
    void setInitialFocus(QWidget *widget) { initialFocus_ = widget; }
    void orderTabs();

signals:
    void backClicked();
    void nextClicked();
    // Cancel was pressed, by the button or by Esc.
    void cancelRequested();
    // The window is asked to close (close box, system menu, session end). The event starts out
    // ignored; a receiver that agrees to the close accepts it.
    void closeRequested(QCloseEvent *event);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QVBoxLayout *body_ = nullptr;
    QPushButton *back_ = nullptr;
    QPushButton *next_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QWidget *initialFocus_ = nullptr;
};

} // namespace setup
