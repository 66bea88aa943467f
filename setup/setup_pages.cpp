/*
 * Builds the wizard's pages in one call and hands them over as a PageSet. Small helpers make the
 * labels and boxes, and the page functions arrange them and store a pointer to each box in the
 * set. The set owns the pages and each page owns its widgets as their Qt parent, so the box
 * pointers own nothing and are good only while the pages live. Tab order is fixed last, when the
 * widgets exist.
 */
#include "setup_pages.h"

#include "artwork.h"
#include "script_writer.h"
#include "wizard_texts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace setup {

namespace {

constexpr int pictureSize = 96;

QLabel *textLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // A label otherwise guesses whether its text is rich text; as plain text, characters such as <
    // and & are shown as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Read-only boxes show the button face behind their text, so they do not look like entries.
void giveButtonFace(QWidget *box)
{
    QPalette palette = box->palette();
    // The colours can differ between the three groups, so each one takes its own button colour;
    // setting one alone would change the look when the window loses the focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
    box->setPalette(palette);
}

QLineEdit *lineBox(QWidget *parent, const char *name, bool readOnly)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    if (readOnly) {
        box->setReadOnly(true);
        giveButtonFace(box);
    }
    return box;
}

QPlainTextEdit *listBox(QWidget *parent, const char *name, bool readOnly)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping is for display only: toPlainText() gives back no line break that the user did not
    // type.
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves to the buttons instead of going into the list.
    box->setTabChangesFocus(true);
    if (readOnly) {
        box->setReadOnly(true);
        giveButtonFace(box);
    }
    return box;
}

std::unique_ptr<WizardPage> welcomePage()
{
    auto page = std::make_unique<WizardPage>(QLatin1String(texts::welcomeCaption), false);
    page->setObjectName(QStringLiteral("welcomePage"));
    auto *row = new QHBoxLayout;
    auto *picture = new QLabel(page.get());
    picture->setObjectName(QStringLiteral("welcomePicture"));
    // The size is in logical pixels, so the page's ratio goes with it: at a ratio of 2 the same 96
    // cover 192 device pixels.
    picture->setPixmap(welcomePicture(pictureSize, page->devicePixelRatioF()));
    picture->setFixedSize(pictureSize, pictureSize);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(textLabel(QLatin1String(texts::welcomeText), page.get()), 1, Qt::AlignTop);
    page->body()->addSpacing(8);
    page->body()->addLayout(row);
    page->body()->addStretch(1);
    // Matches the transition table, which has no page before Welcome.
    page->backButton()->setEnabled(false);
    return page;
}

// The pointers stored in the set stay good when the page is moved into the array, because only the
// unique_ptr moves, not the widgets.
std::unique_ptr<WizardPage> senderPage(PageSet &set)
{
    auto page = std::make_unique<WizardPage>(QLatin1String(texts::senderCaption), false);
    page->setObjectName(QStringLiteral("senderPage"));
    QVBoxLayout *body = page->body();
    body->addWidget(textLabel(texts::serverLabel(), page.get()));
    set.serverBox = lineBox(page.get(), "serverBox", false);
    body->addWidget(set.serverBox);
    body->addSpacing(12);
    body->addWidget(textLabel(texts::senderLabel(), page.get()));
    set.senderBox = lineBox(page.get(), "senderBox", false);
    body->addWidget(set.senderBox);
    body->addStretch(1);
    page->setInitialFocus(set.serverBox);
    return page;
}

// No initial focus is set here, so it stays on Next and Enter confirms the values shown.
std::unique_ptr<WizardPage> verifySenderPage(PageSet &set)
{
    auto page = std::make_unique<WizardPage>(QLatin1String(texts::verifySenderCaption), false);
    page->setObjectName(QStringLiteral("verifySenderPage"));
    QVBoxLayout *body = page->body();
    body->addWidget(textLabel(QLatin1String(texts::verifySenderIntro), page.get()));
    body->addSpacing(6);
    auto *form = new QFormLayout;
    // Lets the boxes fill the width in every platform style; some styles would keep them at their
    // size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    set.verifyServerBox = lineBox(page.get(), "verifyServerBox", true);
    set.verifySenderBox = lineBox(page.get(), "verifySenderBox", true);
    form->addRow(textLabel(QLatin1String(texts::smtpServerLabel), page.get()), set.verifyServerBox);
    form->addRow(textLabel(QLatin1String(texts::emailAddressLabel), page.get()), set.verifySenderBox);
    body->addLayout(form);
    body->addSpacing(6);
    body->addWidget(textLabel(QLatin1String(texts::verifySenderOutro), page.get()));
    body->addStretch(1);
    return page;
}

// The E-mail, Pager and both verification pages: a text above one multi-line box.
std::unique_ptr<WizardPage> listPage(const char *caption, const char *name, const QString &text,
                                     QPlainTextEdit *&box, const char *boxName, bool readOnly)
{
    auto page = std::make_unique<WizardPage>(QLatin1String(caption), false);
    page->setObjectName(QLatin1String(name));
    page->body()->addWidget(textLabel(text, page.get()));
    // The box parameter is a reference to a PageSet member, so this assignment is what gives the
    // wizard access to the box.
    box = listBox(page.get(), boxName, readOnly);
    page->body()->addWidget(box, 1);
    // An editable list gets the cursor at once, and Enter starts a new line in it. A read-only one
    // leaves the focus on Next.
    if (!readOnly)
        page->setInitialFocus(box);
    return page;
}

std::unique_ptr<WizardPage> finishPage(ScriptForm form)
{
    auto page = std::make_unique<WizardPage>(QLatin1String(texts::finishCaption), true);
    page->setObjectName(QStringLiteral("finishPage"));
    page->body()->addSpacing(8);
    // The names come from the same functions that the script writer offers, so the text follows
    // the chosen form: email.sh and page.sh for the shell form.
    page->body()->addWidget(textLabel(texts::finishText(emailScriptName(form), pagerScriptName(form)), page.get()));
    page->body()->addStretch(1);
    return page;
}

} // namespace

PageSet buildPages(ScriptForm form)
{
    PageSet set;
    // The order must be that of PageId, because page() uses the enum value as the index:
    // PageId::Email is 3 and finds the fourth entry. Swapped entries would still compile. The
    // assignment replaces only the array, so the box pointers that the calls store in the set
    // meanwhile are kept.
    set.pages = {
        welcomePage(),
        senderPage(set),
        verifySenderPage(set),
        listPage(texts::emailCaption, "emailPage", texts::emailText(), set.emailBox, "emailBox", false),
        listPage(texts::verifyEmailCaption, "verifyEmailPage", QLatin1String(texts::verifyEmailText),
                 set.verifyEmailBox, "verifyEmailBox", true),
        listPage(texts::pagerCaption, "pagerPage", texts::pagerText(), set.pagerBox, "pagerBox", false),
        listPage(texts::verifyPagerCaption, "verifyPagerPage", QLatin1String(texts::verifyPagerText),
                 set.verifyPagerBox, "verifyPagerBox", true),
        finishPage(form),
    };
    // orderTabs() looks at the children a page has when it is called, so it must follow the
    // building of the contents.
    for (const auto &page : set.pages)
        page->orderTabs();
    return set;
}

} // namespace setup
