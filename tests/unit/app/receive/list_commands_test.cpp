/*
 * Checks how incoming mail is told apart by its text alone: a command to the list, a report of
 * failed delivery, or an ordinary posting. Each test runs a table of cases through one function
 * and prints the failing input. The three functions are tested separately and share no state, so a
 * case can be added to one table without touching the others.
 */
#include "receive/list_commands.h"

#include <gtest/gtest.h>

TEST(ListCommands, SubjectsAreReadByTheirBeginning) {
    struct Case { const char* subject; ListCommand command; };
    // "fetch index" also begins with "fetch ", so the index form has to win over the plain fetch;
    // otherwise it would ask for a file called index. "Re: subscribe" stays a posting because the
    // command word must come first, which keeps replies about subscribing from acting as commands.
    const Case cases[] = {
        {"help", ListCommand::Help},
        {"HELP me", ListCommand::Help},
        {"subscribe", ListCommand::Subscribe},
        {"SUBSCRIBE me please", ListCommand::Subscribe},
        {"unsubscribe", ListCommand::Unsubscribe},
        {"Unsubscribe now", ListCommand::Unsubscribe},
        {"fetch index", ListCommand::Index},
        {"dir", ListCommand::Index},
        {"index", ListCommand::Index},
        {"fetch report.txt", ListCommand::Fetch},
        {"GET report.txt", ListCommand::Fetch},
        {"fetch", ListCommand::Posting},   // the blank belongs to the command
        {"getting started", ListCommand::Posting},
        {"Re: subscribe", ListCommand::Posting},
        {"", ListCommand::Posting},
    };
    for (const Case& c : cases) EXPECT_EQ(subjectCommand(c.subject), c.command) << c.subject;
}

TEST(ListCommands, FailureReportsByTheirLooks) {
    struct Case { const char* subject; const char* from; const char* reportType; bool report; };
    // One sign is enough: the start of the subject, the sender's display name or comment, or the
    // report type. A disposition-notification tells what became of a delivered message, so it does
    // not count. "Re: Returned mail" is a person's reply, hence the match at the beginning only.
    const Case cases[] = {
        {"Returned mail: see transcript", "root@x", "", true},
        {"returned MAIL", "root@x", "", true},
        {"Undeliverable: hi", "root@x", "", true},
        {"hi", "Mail Delivery Subsystem <postmaster@x>", "", true},
        {"hi", "mailer-daemon@x (Mail Delivery System)", "", true},
        {"hi", "ann@x", "delivery-status", true},
        {"hi", "ann@x", "disposition-notification", false},
        {"Re: Returned mail", "ann@x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looksLikeFailureReport(c.subject, c.from, c.reportType), c.report) << c.subject << " / " << c.from;
}

TEST(ListCommands, TheFailedRecipientOfAReport) {
    using Kind = FailureReport::Kind;
    struct Case { const char* text; Kind kind; const char* address; };
    // The two fields may come in either order, in any case, with CR LF or LF line ends, and the
    // "rfc822;" prefix may be missing. Unreadable means an Action line was found but gave no
    // failed recipient, as with "delayed" or an empty address; NoAction means there was no such
    // line.
    const Case cases[] = {
        {"Reporting-MTA: dns; mx\r\n\r\nFinal-Recipient: rfc822; ann@x.org\r\nAction: failed\r\n", Kind::Failed, "ann@x.org"},
        {"Action:   FAILED\nFinal-Recipient:RFC822;Ann <ann@x.org>\n", Kind::Failed, "ann@x.org"},
        {"action: failed\nfinal-recipient: <bob@x.org> (the list)\n", Kind::Failed, "bob@x.org"},
        {"Final-Recipient: rfc822; ann@x.org\nAction: delayed\n", Kind::Unreadable, ""},
        {"Action: failed\nno recipient here\n", Kind::Unreadable, ""},
        {"Action: failed\nFinal-Recipient: rfc822;\n", Kind::Unreadable, ""},
        {"Your message could not be delivered.\n", Kind::NoAction, ""},
        {"", Kind::NoAction, ""},
    };
    for (const Case& c : cases) {
        const FailureReport report = readFailureReport(c.text);
        EXPECT_EQ(report.kind, c.kind) << c.text;
        EXPECT_EQ(report.failedAddress, c.address) << c.text;
    }
}
