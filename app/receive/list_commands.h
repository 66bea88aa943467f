// What a message to a mailing list asks for: the command its subject begins with, whether it is
// a delivery failure report and, for a report, the recipient whose delivery failed.
#pragma once

#include <string>
#include <string_view>

// The subject commands, compared at the start of the subject with case ignored; the rest of the
// subject does not matter ("SUBSCRIBE me please" subscribes).
enum class ListCommand {
    Help,         // "help": nothing is done
    Subscribe,    // "subscribe"
    Unsubscribe,  // "unsubscribe"
    Index,        // "fetch index", "dir", "index": the file server's listing
    Fetch,        // "fetch ", "get ": a file of the file server
    Posting,      // anything else
};
ListCommand subjectCommand(std::string_view subject);

// A delivery failure report by its looks: a subject that begins with "Returned mail" or
// "Undeliverable", a From that begins with "Mail delivery" or names a MAILER-DAEMON, or an RFC
// 3464 report (multipart/report of report-type delivery-status).
bool looksLikeFailureReport(std::string_view subject, std::string_view from, std::string_view reportType);

// What a failure report says, read from its text (the body and the parts without a name, where
// an RFC 3464 report keeps its delivery-status fields).
struct FailureReport {
    enum class Kind {
        NoAction,     // no "Action:" field: a report of some other form, for the owner to read
        Unreadable,   // an action other than "failed", or no "Final-Recipient:"
        Failed,       // "Action: failed" and a final recipient
    };
    Kind kind = Kind::NoAction;
    std::string failedAddress;  // the bare address of the final recipient, with Failed
};
FailureReport readFailureReport(std::string_view text);
