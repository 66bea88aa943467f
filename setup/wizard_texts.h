// The wizard's own words: page captions, texts, labels and the messages it shows.
// They are kept here in one place so that the pages and the tests read the same strings.
#pragma once

#include <QString>

namespace setup::texts {

// Example values in the labels; the organisation is the reserved example.com.
inline constexpr auto exampleServer = "mail.example.com";
inline constexpr auto exampleSender = "alerts@example.com";
inline constexpr auto exampleEmailList = "ann@example.com -to:bob@example.com";
inline constexpr auto examplePagerList = "pager1@example.net -to:pager2@example.net";

inline constexpr auto welcomeCaption = "Tovrina Setup Program - Welcome";
inline constexpr auto senderCaption = "Tovrina Setup Program - Sender Information";
inline constexpr auto verifySenderCaption = "Tovrina Setup Program - Verify Sender Information";
inline constexpr auto emailCaption = "Tovrina Setup Program - Email Addresses";
inline constexpr auto verifyEmailCaption = "Tovrina Setup Program - Email Addresses Verification";
inline constexpr auto pagerCaption = "Tovrina Setup Program - Pager Addresses";
inline constexpr auto verifyPagerCaption = "Tovrina Setup Program - Pager Addresses Verification";
inline constexpr auto finishCaption = "Tovrina Setup Program - Finish";

inline constexpr auto welcomeText =
    "Welcome to the Tovrina Setup Program.  To continue with the setup, press Next.  "
    "To quit setup, you can press Cancel at any time.";

inline QString serverLabel()
{
    return QStringLiteral("Enter the name of the SMTP server to be used (i.e. ") + exampleServer + QStringLiteral("):");
}

inline QString senderLabel()
{
    return QStringLiteral("Enter the sender's email address (i.e. ") + exampleSender + QStringLiteral("):");
}

inline constexpr auto verifySenderIntro = "You entered the following information:";
inline constexpr auto smtpServerLabel = "SMTP Server:";
inline constexpr auto emailAddressLabel = "Email Address:";
inline constexpr auto verifySenderOutro =
    "If this is correct, press Next.  If not, click Back and make the necessary changes.";

// "Seperate" is the page's own spelling.
inline QString emailText()
{
    return QStringLiteral("Enter all of the email addresses of those to be contacted.  Seperate entries by \n"
                          "\" -to:\"  (i.e. ")
        + exampleEmailList + QStringLiteral(")");
}

inline constexpr auto verifyEmailText =
    "You entered the following email addresses.  If this is correct, press next or press back to make changes.";

inline QString pagerText()
{
    return QStringLiteral("Enter all of the pager addresses of those to be contacted. Separate entries by "
                          "\" -to:\"  (i.e. ")
        + examplePagerList + QStringLiteral("):");
}

inline constexpr auto verifyPagerText =
    "You entered the following pager addresses.  If this is correct, press next or press back to make changes.";

// Names the two files Finish writes, in the form this run writes them (email.sh and page.sh, or
// the batch files).
inline QString finishText(const QString &emailScript, const QString &pagerScript)
{
    return QStringLiteral("To create the ") + emailScript + QStringLiteral(" and ") + pagerScript
        + QStringLiteral(" files, click Finish.");
}

inline constexpr auto backButton = "Back";
inline constexpr auto nextButton = "Next";
inline constexpr auto finishButton = "Finish";
inline constexpr auto cancelButton = "Cancel";

inline constexpr auto exitTitle = "Exit Tovrina?";
inline constexpr auto exitQuestion = "Are you sure you want to exit?";

inline constexpr auto failureTitle = "Tovrina Setup Program";

} // namespace setup::texts
