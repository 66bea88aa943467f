/*
 * Classifies a message to the list from its text alone. subjectCommand compares the subject with a
 * table of prefixes, looksLikeFailureReport tests subject, sender and report type, and
 * readFailureReport takes the failed address out of a report. They share no state, and the caller
 * decides which to ask first.
 */
#include "receive/list_commands.h"

#include "base/ascii.h"
#include "base/mail_address.h"
#include "base/wildcard.h"

using ascii::startsWithNoCase;

namespace {

// The longest final recipient read from a report.
constexpr std::size_t kRecipientMax = 1023;

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && ascii::isBlankOrLineEnd(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

ListCommand subjectCommand(std::string_view subject) {
    struct Prefix {
        std::string_view text;
        ListCommand command;
    };
    // "fetch index" before "fetch ", which it also begins with.
    static constexpr Prefix kPrefixes[] = {
        {"help", ListCommand::Help},          {"subscribe", ListCommand::Subscribe},
        {"unsubscribe", ListCommand::Unsubscribe}, {"fetch index", ListCommand::Index},
        {"dir", ListCommand::Index},          {"index", ListCommand::Index},
        {"fetch ", ListCommand::Fetch},       {"get ", ListCommand::Fetch},
    };
    // The first match wins and no word boundary is needed: "directory" is Index through "dir",
    // while "fetch" with nothing after it matches no entry and is a Posting.
    for (const Prefix& p : kPrefixes) {
        if (startsWithNoCase(subject, p.text)) return p.command;
    }
    return ListCommand::Posting;
}

bool looksLikeFailureReport(std::string_view subject, std::string_view from, std::string_view reportType) {
    return startsWithNoCase(subject, "Returned mail") || startsWithNoCase(subject, "Undeliverable") ||
           startsWithNoCase(from, "Mail delivery") || containsText(from, "MAILER-DAEMON").has_value() ||
           ascii::equalNoCase(reportType, "delivery-status");
}

FailureReport readFailureReport(std::string_view text) {
    FailureReport report;
    constexpr std::string_view kAction = "Action:", kFinal = "Final-Recipient:", kRfc822 = "RFC822;";
    const std::optional<std::size_t> action = containsText(text, kAction);
    if (!action) return report;
    // From here on an early return means Unreadable; a recipient that parses to no address ends
    // that way too.
    report.kind = FailureReport::Kind::Unreadable;
    const std::string_view what = skipBlanks(text.substr(*action + kAction.size()));
    const std::optional<std::size_t> final = containsText(text, kFinal);
    if (!startsWithNoCase(what, "failed") || !final) return report;
    std::string_view recipient = skipBlanks(text.substr(*final + kFinal.size()));
    if (startsWithNoCase(recipient, kRfc822)) recipient = skipBlanks(recipient.substr(kRfc822.size()));
    // Without a line end find_first_of gives npos, the largest value, so the minimum is 1023 and
    // substr cuts that to the text there is.
    recipient = recipient.substr(0, std::min(recipient.find_first_of("\r\n"), kRecipientMax));
    std::string address = parseMailAddress(recipient).address;
    if (address.empty()) return report;
    report.kind = FailureReport::Kind::Failed;
    report.failedAddress = std::move(address);
    return report;
}
