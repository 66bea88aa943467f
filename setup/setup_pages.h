// The eight pages of the wizard and the boxes on them, all created together (hidden), so that
// every box exists before the first value is copied into it.
#pragma once

#include "setup_options.h"
#include "wizard_page.h"

#include <array>
#include <cstddef>
#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace setup {

enum class PageId { Welcome, Sender, VerifySender, Email, VerifyEmail, Pager, VerifyPager, Finish };
inline constexpr std::size_t pageCount = 8;

struct PageSet {
    std::array<std::unique_ptr<WizardPage>, pageCount> pages;

    QLineEdit *serverBox = nullptr;         // Sender page
    QLineEdit *senderBox = nullptr;         // Sender page
    QLineEdit *verifyServerBox = nullptr;   // Verify sender page, read-only
    QLineEdit *verifySenderBox = nullptr;   // Verify sender page, read-only
    QPlainTextEdit *emailBox = nullptr;     // E-mail page
    QPlainTextEdit *verifyEmailBox = nullptr; // Verify e-mail page, read-only
    QPlainTextEdit *pagerBox = nullptr;     // Pager page
    QPlainTextEdit *verifyPagerBox = nullptr; // Verify pager page, read-only

    WizardPage *page(PageId id) const { return pages[static_cast<std::size_t>(id)].get(); }
};

// The Finish page names the scripts of the given form.
PageSet buildPages(ScriptForm form);

} // namespace setup
