/*
 * Turns one retrieved message into at most one list action. serveListMessage() builds a ListStep,
 * whose serve() copies the headers into m_, sorts the message by subject, automatic marks and
 * membership, and hands it to a single handler. Handlers that need to mail something go through
 * send(), which opens and closes a connection for each message. Edits stay in the shared
 * SubscriberList until writeSubscribers() stores them. The order of the tests in serve() matters,
 * since each one relies on what the earlier ones have let through.
 */
#include "receive/list_server.h"

#include <cstring>
#include <string>
#include <string_view>

#include "address_text.h"
#include "web/url_decode.h"
#include "base/ascii.h"
#include "output.h"
#include "protocol_objects.h"
#include "metered_senders.h"
#include "receive/list_commands.h"
#include "receive/list_file.h"
#include "receive/list_files.h"
#include "receive/list_loop.h"
#include "receive/list_members.h"
#include "receive/mailbox.h"
#include "receive/save_attachment.h"
#include "run_settings.h"
#include "send/sender.h"
#include "send_driver.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

// The longest file name a fetch request may give.
constexpr std::size_t kFetchNameMax = 1023;

// One message's values, as the steps use them.
struct Request {
    Str from;           // the whole From text
    Str sender;         // its bare address
    Str subject;        // URL-decoded
    Str rawSubject;     // as the message has it
};

// One outgoing message of the list.
struct Outgoing {
    // send() callers fill these by position in a braced list, so changing the order of the fields
    // silently changes what each caller sends.
    Str from, replyTo, to, bcc, subject, body, errorsTo;
    std::string headers;  // the list's own header lines
};

// Lives for one message. It holds references to the run, its settings, the mailbox and the list,
// so edits and changed settings outlast it.
class ListStep {
public:
    ListStep(ReceiveRun& run, SubscriberList& list) : run_(run), s_(run.s), box_(run.box), list_(list) {}

    StepResult serve();

private:
    void log(const std::string& tag, const std::string& details) { outLine(s_.user.str() + tag + details); }
    StepResult send(const Outgoing& message);
    StepResult reply(const Str& subject, const Str& body);
    StepResult subscribe();
    StepResult unsubscribe();
    StepResult failureReport();
    StepResult fileIndex();
    StepResult fetch();
    StepResult distribute();
    std::string reportText();

    ReceiveRun& run_;
    RunSettings& s_;
    Mailbox& box_;
    SubscriberList& list_;
    // Filled at the start of serve(); the handlers read it and must not run before that.
    Request m_;
};

// Opens the current sender for the list's mail, as the run names it.
int openSender(Sender& sender, const RunSettings& s) {
    // An empty certificate setting is passed as a null pointer rather than as an empty name.
    const Str* certificate = s.certificate.empty() ? nullptr : &s.certificate;
    return sender.Open(s.newsMode ? s.nntpHost : s.smtpHost, s.newsMode ? s.nntpPort : s.smtpPort, certificate,
                       s.connectLevel);
}

StepResult ListStep::send(const Outgoing& message) {
    Sender* sender = currentSender(s_);
    // Without a sender, opened stays 0, so the error line below reports error= 0; a failed Open()
    // shows its own negative code.
    const int opened = sender ? openSender(*sender, s_) : 0;
    if (!sender || opened < 0) {
        const Str& host = s_.newsMode ? s_.nntpHost : s_.smtpHost;
        const Str& port = s_.newsMode ? s_.nntpPort : s_.smtpPort;
        errLine("Could not connect to server: " + host.str() + ":" + port.str() + ", error= " + num(opened));
        // fetch() and distribute() attach files before they call send(), so these must be dropped
        // when nothing can go out.
        if (sender) sender->ClearAttachments(false);
        return StepResult::EndJob;
    }
    if (s_.sender == SenderKind::Smtp) smtpObject().continuePastRejected = s_.continueOnError;
    // The list's marks go with the run's own header lines, for this message only.
    const Str ownHeaders = sender->customHeader;
    // The list's lines come first, then the run's own. The saved value is put back after delivery
    // whether or not it succeeded; otherwise the next message would carry this one's list lines as
    // well.
    sender->customHeader = Str(message.headers + ownHeaders.str());
    const bool sent = deliverMessage(*sender, message.from, message.replyTo, message.to, Str(""), message.bcc,
                                     message.subject, message.body, 1, message.errorsTo, Str(""),
                                     deliveryLines(s_));
    sender->customHeader = ownHeaders;
    sender->Disconnect();
    return sent ? StepResult::Done : StepResult::MessageFailed;
}

StepResult ListStep::reply(const Str& subject, const Str& body) {
    return send({s_.listAddress, Str(""), m_.from, Str(""), subject, body, Str(""), replyHeaders(s_.listAddress.view(), false)});
}

// The edits of subscribe and unsubscribe are made only once their reply went out: a request that
// could not be answered stays in the mailbox and finds the list as it was when it comes again.
StepResult ListStep::subscribe() {
    // The list must not become its own subscriber, or each posting would be sent back to it.
    // Nothing is answered here, since the answer would also go to the list.
    if (ascii::equalNoCase(bareAddress(s_.listAddress).view(), m_.sender.view())) {
        log("/circular: ", m_.from.str());
        return StepResult::Done;
    }
    // Membership is read before the reply because it chooses the wording, and the same answer then
    // decides the edit and the log line.
    const bool changes = !list_.isMember(m_.sender.view());
    const StepResult sent = reply("RE: subscribe", changes ? "To be removed from this list reply to this message with a subject of just 'unsubscribe'"
                                                           : "You are already subscribed!");
    if (sent != StepResult::Done) return sent;
    if (changes) list_.subscribe(m_.sender.view());
    log(changes ? "/subscribe: " : "/subscribe (ignored): ", m_.from.str());
    return sent;
}

StepResult ListStep::unsubscribe() {
    // An address that is absent and one that is already marked both count as not subscribed: they
    // get the second answer and the list stays unchanged.
    const bool changes = list_.isMember(m_.sender.view());
    const StepResult sent = reply("RE: unsubscribe", changes ? "To be added back to this list reply to this message with a subject of just 'subscribe'"
                                                             : "You were not subscribed!");
    if (sent != StepResult::Done) return sent;
    if (changes) list_.unsubscribe(m_.sender.view());
    log(changes ? "/unsubscribe: " : "/unsubscribe (ignored): ", m_.from.str());
    return sent;
}

// The body with the parts that have no name: the text of a message whose parts were separated
// (a single text body may be one of them), and where an RFC 3464 report keeps its
// delivery-status fields.
std::string ListStep::reportText() {
    std::string text(box_.BodyText(), box_.BodyLength());
    for (const char* data = box_.NextPart(); data; data = box_.NextPart()) {
        if (!box_.PartName().empty()) continue;
        // The line break goes only between pieces, so a report whose body is empty starts directly
        // with its first unnamed part.
        if (!text.empty()) text += "\r\n";
        text.append(data, static_cast<std::size_t>(box_.currentLength));
    }
    return text;
}

StepResult ListStep::failureReport() {
    const std::string body = reportText();
    const FailureReport report = readFailureReport(body);
    // Failed and Unreadable end here without sending mail. NoAction leaves the switch, and the
    // report is passed on to the list owner under its undecoded subject.
    switch (report.kind) {
        case FailureReport::Kind::Failed:
            list_.unsubscribe(report.failedAddress);
            log("/undelivered (unsubscribed): ", report.failedAddress);
            return StepResult::Done;
        case FailureReport::Kind::Unreadable:
            log("/undelivered (ignored): ", body);
            return StepResult::Done;
        case FailureReport::Kind::NoAction:
            break;
    }
    const StepResult sent = send({s_.listAddress, s_.listOwner, s_.listOwner, Str(""), m_.rawSubject, Str(body),
                                  Str(""), replyHeaders(s_.listAddress.view(), true)});
    if (sent == StepResult::EndJob) return sent;
    log("/undelivered: ", body);
    return sent;
}

StepResult ListStep::fileIndex() {
    // Without a fetch folder the request is only logged, and the sender gets no answer.
    if (s_.fetchDir.empty()) {
        log("/index: ", m_.subject.str() + " from " + m_.from.str());
        return StepResult::Done;
    }
    // The leading :: selects the free function; without it the name would mean this member
    // function, which takes no arguments.
    const StepResult sent = reply("RE: " + m_.subject, ::fileIndex(s_.fetchDir));
    // Only EndJob skips the log line. A reply that failed is logged too, and its result still
    // reaches the caller.
    if (sent == StepResult::EndJob) return sent;
    log("/index: ", m_.subject.str() + " from " + m_.from.str());
    return sent;
}

// The second blank-separated word of a subject, at most kFetchNameMax characters.
std::string secondWord(std::string_view subject) {
    // With true it drops leading blanks, with false it drops the leading word.
    auto skip = [&](bool blanks) {
        while (!subject.empty() && ascii::isSpace(subject.front()) == blanks) subject.remove_prefix(1);
    };
    // For "fetch  notes.txt now" the three calls leave "notes.txt now", and the scan stops at 9,
    // giving "notes.txt". A subject of one word gives an empty string.
    skip(true);
    skip(false);
    skip(true);
    std::size_t end = 0;
    while (end < subject.size() && !ascii::isSpace(subject[end])) ++end;
    return std::string(subject.substr(0, std::min(end, kFetchNameMax)));
}

StepResult ListStep::fetch() {
    const std::string requester = " from " + m_.from.str();
    if (s_.fetchDir.empty()) {
        log("/fetch: ", m_.subject.str() + requester);
        return StepResult::Done;
    }
    const std::string file = secondWord(m_.subject.view());
    std::string text;
    bool refused = false;
    // The two dots are looked for in the whole decoded subject, not just in the file name, so
    // "fetch a.txt .." is refused as well.
    if (m_.subject.view().find("..") != std::string_view::npos || !fetchNameAllowed(file)) {
        text = "SORRY, can't do that: " + file;
        refused = true;
    } else {
        const std::string path = servableFile(s_.fetchDir, file);
        Sender* sender = currentSender(s_);
        // The tests run left to right: nothing is attached unless a path was found and a sender
        // exists. The file then leaves with the reply below, which uses the current sender too.
        const bool added = !path.empty() && sender && sender->AddAttachment(Str(path)) > 0;
        text = (added ? "OK - '" : "UNKNOWN FILE - '") + file + "'";
    }
    const StepResult sent = reply("RE: " + m_.subject, Str(text));
    if (sent == StepResult::EndJob) return sent;
    // A refused request is logged with its full subject, others with the text of the answer.
    log("/fetch: ", (refused ? m_.subject.str() : text) + requester);
    return sent;
}

StepResult ListStep::distribute() {
    std::string text(box_.BodyText(), box_.BodyLength());
    Sender* sender = currentSender(s_);
    bool saved = true;
    for (const char* data = box_.NextPart(); data; data = box_.NextPart()) {
        Str name = box_.PartName();
        const std::string_view bytes(data, static_cast<std::size_t>(box_.currentLength));
        if (name.empty()) {
            text += "\r\n";
            // The part is cut at its first NUL byte; without one, find() gives npos and substr()
            // takes the whole part.
            text += bytes.substr(0, bytes.find('\0'));
        } else if (!s_.saveAttachments) {
            // With saving turned off, the posting still goes out, and this line tells readers
            // which part was left out.
            text += "\r\nAttachment deleted: " + name.str() + "\r\n";
        } else {
            const Str type = box_.ContentType();
            const bool textMode = s_.textAttachments || ascii::startsWithNoCase(type.view(), "text") ||
                                  type == "message/rfc822";
            // The part is saved first because the sender is given a file name, not the bytes. A
            // missing sender counts as a failed save.
            if (saveAttachment(Str(""), name, bytes, textMode, s_.unique != 0, run_.extraction) && sender) {
                sender->AddAttachment(name);
            } else {
                saved = false;
            }
        }
    }
    if (!saved) {
        // A posting never goes out without a part it came with.
        if (sender) sender->ClearAttachments(false);
        return StepResult::MessageFailed;
    }
    // Answers to a posting go to the owner on a private list, else to the whole list.
    const Str& replyTo = s_.listPrivate ? s_.listOwner : s_.listAddress;
    // The members' addresses go in the bcc field, while the to field names only the list.
    const StepResult sent = send({m_.from, replyTo, "!" + s_.listAddress, list_.recipients(), m_.subject, Str(text),
                                  s_.listAddress, distributionHeaders(s_.listAddress.view())});
    if (sent == StepResult::EndJob) return sent;
    log("/distribution: ", m_.from.str() + " (" + m_.subject.str() + ")");
    return sent;
}

StepResult ListStep::serve() {
    m_.from = box_.From();
    m_.sender = bareAddress(m_.from);
    m_.rawSubject = box_.Subject();
    // Commands are matched on the decoded subject, so "fetch%20a.txt" can be read as two words;
    // the raw form is kept for reports sent to the owner.
    m_.subject = urlDecode(m_.rawSubject);
    if (s_.listAddress.empty()) s_.listAddress = s_.user + "@" + s_.smtpHost;

    const ListCommand command = subjectCommand(m_.subject.view());
    if (command == ListCommand::Help) return StepResult::Done;
    const bool report = !s_.manual && looksLikeFailureReport(m_.subject.view(), m_.from.view(), box_.ReportType().view());
    const Str autoSubmitted = box_.AutoSubmitted(), precedence = box_.Precedence(), listId = box_.ListId(),
              xLoop = box_.XLoop();
    const std::string automatic =
        automaticReason({autoSubmitted.view(), precedence.view(), listId.view(), xLoop.view()}, s_.listAddress.view());
    // This test comes before all commands, so an automatic message with the subject "subscribe"
    // changes nothing and gets no answer.
    if (!automatic.empty()) {
        // Real failure reports are automatic too: they are still read, never answered.
        if (report) return failureReport();
        log("/automatic (ignored): ", m_.from.str() + " (" + automatic + ": " + m_.subject.str() + ")");
        return StepResult::Done;
    }
    // In manual mode these three cases are skipped, and such a message goes on to the membership
    // tests like a posting.
    if (!s_.manual) {
        if (command == ListCommand::Subscribe) return subscribe();
        if (command == ListCommand::Unsubscribe) return unsubscribe();
        if (report) return failureReport();
    }
    const bool member = list_.isMember(m_.sender.view());
    const std::string unknown = m_.from.str() + " ... '" + m_.subject.str() + "'";
    // A closed list turns strangers away before index and fetch. An open list serves both to
    // anyone, but the second member test below still keeps strangers from posting.
    if (!s_.listOpen && !member) {
        log("/unknown: ", unknown);
        return StepResult::Done;
    }
    if (command == ListCommand::Index) return fileIndex();
    if (command == ListCommand::Fetch) return fetch();
    if (!member) {
        log("/unknown: ", unknown);
        return StepResult::Done;
    }
    // On a private list only the owner may post, and the owner must also be a member to get this
    // far.
    if (s_.listPrivate && !ascii::equalNoCase(m_.sender.view(), bareAddress(s_.listOwner).view())) {
        errLine(s_.user.str() + "/unknown or invalid: " + m_.from.str() + " (" + m_.subject.str() + ")");
        return StepResult::Done;
    }
    return distribute();
}

}  // namespace

StepResult serveListMessage(ReceiveRun& run, SubscriberList& list) { return ListStep(run, list).serve(); }

bool writeSubscribers(const RunSettings& s, const SubscriberList& list) {
    // Nothing to write counts as success. The list's changed flag is not cleared by writing, so a
    // second call writes the file again.
    if (!list.changed() || s.toListFile.empty()) return true;
    if (writeListFile(list.text(), s.toListFile)) return true;
    errLine("Could not write the subscriber file '" + s.toListFile.str() + "': " + std::strerror(errno));
    return false;
}
