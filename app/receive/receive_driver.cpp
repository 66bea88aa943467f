// The receive driver: logs in to the current mailbox, shows a summary, walks the chosen range of
// messages (filters, command per message, header lines, body, save file, attachments, relay,
// read receipt) and deletes or undeletes them.
//
// Receiving never loses mail: a message is deleted only when everything asked for it succeeded.
// A message whose attachment, save file, command, relay or receipt failed is reported and kept,
// and the job's result is 1.
//
// In IMAP mode the folder steps, the wait for new mail and the server's sort or search come
// between login and the message loop, and the loop fetches and deletes by UID (imap_steps).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "connection_security.h"
#include "drivers.h"
#include "receive/receive_driver.h"
#include "hints.h"
#include "interface_strings.h"
#include "output.h"
#include "platform/terminal.h"
#include "protocol_objects.h"
#include "receive/file_mailbox.h"
#include "receive/download_progress.h"
#include "receive/imap_client.h"
#include "receive/imap_steps.h"
#include "receive/list_members.h"
#include "receive/list_server.h"
#include "receive/mailbox.h"
#include "receive/message_display.h"
#include "receive/message_filters.h"
#include "receive/outgoing.h"
#include "receive/receive_run.h"
#include "receive/run_command.h"
#include "run_settings.h"
#include "send_driver.h"
#include "sender_setup.h"
#include "web/download.h"
#include "web/folder_bar.h"
#include "web/http_auth.h"
#include "web/message_buttons.h"
#include "web/message_row.h"
#include "web/page_frame.h"
#include "web/user_directory.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

// True when user and password are there (asked for on the console when missing); false after
// the failure line.
bool checkCredentials(RunSettings& s) {
    if (s.user.empty() && s.certificate.empty()) {
        errLine("Missing userid");
        return false;
    }
    // A client certificate or a bearer token ("-token:") takes the password's place.
    const bool needsPassword = s.certificate.empty() && s.token.empty();
    if (s.password.empty() && needsPassword && !s.cgiMode && s.logFile.empty()) {
        std::string line;
        {
            TerminalEchoOff echoOff;
            outText("Password: ");
            readSecretLine(line);
        }
        s.password = Str(line);
        outText("\n");
    }
    if (s.password.empty() && needsPassword) {
        errLine("Missing password");
        return false;
    }
    return true;
}

// Open with retries (a negative count retries until it works); true when connected.
bool openMailbox(ReceiveRun& run) {
    RunSettings& s = run.s;
    int attemptsLeft = s.retries;
    for (;;) {
        int result = run.box.Open(run.host, run.port, s.certificate, s.connectLevel);
        if (result > 0) return true;
        if (attemptsLeft == 0) {
            reportTlsFailure(run.box);
            errLine("Could not connect to: " + run.host.str() + ":" + run.port.str() +
                    ", error= " + num(result));
            hintConnectFailure(run.host.view(), run.port.view(), result);
            return false;
        }
        if (attemptsLeft > 0) --attemptsLeft;
    }
}

// A web mail page is written while the job works (CGI mode with "-html").
bool webPage(const RunSettings& s) { return s.cgiMode && s.html; }

void writeSummary(const ReceiveRun& run, std::int64_t mailboxSize) {
    const RunSettings& s = run.s;
    bool summary = (!s.html || s.brief) && s.folderPattern.empty() && !s.raw && !s.deleteRequested &&
                   s.masquerade.empty();
    if (!summary) return;
    const bool web = webPage(s);
    if (web) writeSummaryOpening(s, run.imap);
    const bool count = !s.quiet || s.brief;
    const std::string line = uiString(UiString::Thereare).str() + " " + num(run.messageCount) + " " +
                             uiString(UiString::Messageswaiting).str() + " (" + num(mailboxSize) + " bytes)";
    if (count && web) writeSummaryCount(line);
    else if (count) outLine(line);
    if (web) writeSummaryClosing(s, run.imap, count);
}

void configureMailbox(const RunSettings& s, Mailbox& box) {
    box.decodeHeaders = s.decodeHeaders;
    box.rawMode = s.raw;
    box.purgeOnClose = s.purge;
    box.keepLineEnds = s.relayHost.empty() ? 0 : 1;
    box.extractParts = s.extract;
    box.preferHtml = s.html;
    box.retrieveMode = s.brief && s.relayHost.empty() ? 1 : 0;
}

const Str& deletionLabel(const RunSettings& s) {
    return uiString(s.undelete ? UiString::UnDeletemessage : UiString::Deletemessage);
}

// By UID in IMAP mode (message numbers may be positions in a sort or search answer).
int deleteOrUndelete(ReceiveRun& run, int n, std::uint32_t uid) {
    const bool undelete = run.s.undelete != 0;
    if (run.imap) return undelete ? run.imap->UndeleteByUid(uid) : run.imap->DeleteByUid(uid);
    return undelete ? run.box.UndeleteMessage(n) : run.box.DeleteMessage(n);
}

// What the filters decided about a message.
enum class FilterResult { Pass, Skip, EndLoop };

// The filters look at the header, fetched once (by UID in IMAP mode).
FilterResult applyFilters(ReceiveRun& run, int n, std::uint32_t uid) {
    const RunSettings& s = run.s;
    Mailbox& box = run.box;
    const bool aliases = !s.aliasFile.empty();
    const bool recipients = !s.masquerade.empty() || aliases;
    if (!recipients && s.pattern.empty() && s.senderPattern.empty()) return FilterResult::Pass;
    const int fetched = run.imap ? run.imap->RetrieveByUid(uid) : box.Retrieve(n);
    if (fetched < 0) return FilterResult::EndLoop;
    if (recipients && !passesRecipientFilter(box.To(), s.masquerade, aliases)) return FilterResult::Skip;
    if (!s.pattern.empty() && !passesPattern(box.Subject(), s.pattern, s.patternExcludes))
        return FilterResult::Skip;
    if (!s.senderPattern.empty() && !passesPattern(box.From(), s.senderPattern, s.senderPatternExcludes))
        return FilterResult::Skip;
    return FilterResult::Pass;
}

// "-exec:": the command gets the message text; a command that could not run, or that failed
// while deletion was asked for, fails the message.
StepResult runCommandOnMessage(const RunSettings& s, Mailbox& box, int n) {
    CommandRun run = runCommandOnText(s.execCommand, {box.BodyText(), box.BodyLength()}, true);
    std::string which = "Could not run command on message #" + num(n) + ": '" + s.execCommand.str() + "'";
    if (!run.started) {
        errLine(which);
        return StepResult::MessageFailed;
    }
    if (run.exitStatus != 0 && s.deleteRequested && !s.undelete) {
        errLine(which + ", exit status= " + num(run.exitStatus));
        return StepResult::MessageFailed;
    }
    return StepResult::Done;
}

// Whether the named parts of the message about to be retrieved go to their files while it is
// read: only when the step after the retrieval saves every named part it lists. The quoted text
// of reply and forward ends at the first inline part, so the parts after it are never saved; a
// part fetched by itself ("-part:") has no name.
bool partsStream(const ReceiveRun& run) {
    const RunSettings& s = run.s;
    if (!s.extract || !s.saveAttachments || !s.filter.empty() || !s.execCommand.empty()) return false;
    // A list saves a posting's parts only when it distributes them.
    if (run.list) return false;
    if (s.reply || s.forward || (run.imap && !s.part.empty())) return false;
    if (!s.messageFile.empty()) return s.relayHost.empty() && !s.raw;
    return s.relayHost.empty() && !s.brief;
}

// The part sink is the mailbox's for one retrieval only.
class PartSinkScope {
public:
    PartSinkScope(Mailbox& box, mime::PartSink* sink) : box_(box) { box_.partSink = sink; }
    ~PartSinkScope() { box_.partSink = nullptr; }
    PartSinkScope(const PartSinkScope&) = delete;
    PartSinkScope& operator=(const PartSinkScope&) = delete;

private:
    Mailbox& box_;
};

// The console's sign that the shown text did not get out (a full disk behind "-log:", a closed
// pipe): the message must not be deleted on the belief that the user has it.
bool outputBroken() { return std::ferror(stdout) != 0; }

// Where the loop goes after one message number.
enum class LoopStep { Next, EndLoop, EndJob };

// Retrieves message n (with its parts streaming to their files when the job saves them all);
// false after the failure line, which ends the job.
bool retrieveMessage(ReceiveRun& run, int n, std::uint32_t uid, std::optional<MessageHeaders>& partHeaders) {
    const RunSettings& s = run.s;
    Mailbox& box = run.box;
    if (partsStream(run)) run.partFiles.emplace(s.extractDir, s.unique != 0, run.extraction);
    PartSinkScope sink(box, run.partFiles ? &*run.partFiles : nullptr);
    int result;
    if (run.imap) {
        result = fetchByUid(run, n, uid, partHeaders);
    } else {
        box.retrieveMode = s.brief && s.relayHost.empty() ? 1 : 0;
        result = box.Retrieve(n);
    }
    if (result < 1) {
        errLine("Could not retrieve message (" + num(n) + "/" + num(uid) + "), error= " + num(result));
        return false;
    }
    if (run.imap) sendNextFetch(run, n);
    return true;
}

// The deletion (or undeletion) asked for a handled message: never of one whose work failed.
LoopStep deleteHandled(ReceiveRun& run, int n, std::uint32_t uid, bool failed) {
    const RunSettings& s = run.s;
    if (!s.deleteRequested) return LoopStep::Next;
    if (failed && !s.undelete) {
        errLine("WARNING: message #" + num(n) + " was not deleted, as not everything asked for it succeeded");
        return LoopStep::Next;
    }
    if (!s.quiet) outLine(deletionLabel(s).str() + num(n));
    if (!s.quiet && webPage(s)) outText("<br>");
    const int result = deleteOrUndelete(run, n, uid);
    if (result < 1) {
        errLine("Could not delete message, error= " + num(result));
        return LoopStep::EndJob;
    }
    return LoopStep::Next;
}

// A list request or posting; the message is deleted afterwards, without a line of its own, when
// deletion was asked for and what it asked for was done.
LoopStep serveList(ReceiveRun& run, int n, std::uint32_t uid) {
    const StepResult step = serveListMessage(run, *run.list);
    if (step == StepResult::EndJob) return LoopStep::EndJob;
    if (step == StepResult::MessageFailed) {
        ++run.failures;
        return LoopStep::Next;
    }
    if (!run.s.deleteRequested) return LoopStep::Next;
    const int result = deleteOrUndelete(run, n, uid);
    if (result < 1) {
        errLine("Could not delete message, error= " + num(result));
        return LoopStep::EndJob;
    }
    return LoopStep::Next;
}

LoopStep handleMessage(ReceiveRun& run, int n) {
    RunSettings& s = run.s;
    Mailbox& box = run.box;
    ++run.handledCount;
    box.retrieveMode = 1;  // the filters need the headers only
    // IMAP fetches and deletes by UID; the other mailboxes number messages by position.
    const std::uint32_t uid = run.imap && n > 0 ? messageUid(run, n) : static_cast<std::uint32_t>(n);
    if (n > 0) {
        FilterResult filter = applyFilters(run, n, uid);
        if (filter == FilterResult::EndLoop) return LoopStep::EndLoop;
        if (filter == FilterResult::Skip) return LoopStep::Next;
    }
    if (run.imap && s.bodyStructure) {
        // Message number 0 has no structure to show.
        if (n > 0 && showBodyStructure(run, n) == StepResult::EndJob) return LoopStep::EndJob;
        return LoopStep::Next;
    }
    std::optional<MessageHeaders> partHeaders;  // "-part:": the header values come before the part
    run.partFiles.reset();
    if (n > 0 && !retrieveMessage(run, n, uid, partHeaders)) return LoopStep::EndJob;
    if (!s.filter.empty()) return LoopStep::Next;

    bool failed = false;
    // Notes a step's failure; true when the job must end.
    auto endsJob = [&failed](StepResult step) {
        if (step == StepResult::MessageFailed) failed = true;
        return step == StepResult::EndJob;
    };
    // What did arrive is still handled, but the message is kept: part of it never came.
    if (n > 0 && box.Incomplete()) {
        errLine("Could not receive message #" + num(n) + " whole: its multipart body has no closing boundary");
        failed = true;
    }
    if (!s.execCommand.empty()) {
        if (endsJob(runCommandOnMessage(s, box, n))) return LoopStep::EndJob;
    } else if (run.list) {
        // Message number 0 is no message to serve.
        if (n == 0) return LoopStep::Next;
        if (failed) {
            ++run.failures;
            return LoopStep::Next;
        }
        return serveList(run, n, uid);
    } else {
        MessageHeaders headers = partHeaders ? *partHeaders : readHeaders(run, n);
        if (run.imap) headers.size = messageSize(run, n, uid);
        const bool web = webPage(s);
        const bool deleted = web && n > 0 && carriesDeletedMark(run);
        if (web) {
            writeRowStart(run);
            if (endsJob(writeWebHeaderLines(run, headers, deleted))) return LoopStep::EndJob;
        } else if (endsJob(writeHeaderLines(run, headers))) {
            return LoopStep::EndJob;
        }
        if (!s.messageFile.empty()) {
            if (endsJob(saveMessageToFile(run))) return LoopStep::EndJob;
        } else if (!s.relayHost.empty()) {
            if (endsJob(relayMessage(run))) return LoopStep::EndJob;
        } else if (!s.brief) {
            if (endsJob(web ? writeWebBody(run) : showMessageBody(run))) return LoopStep::EndJob;
        }
        if (web) writeMessageButtons(run, n, headers, deleted);
        if (!s.quiet) outText("\n");
        if (outputBroken()) {
            errLine("Could not write message #" + num(n) + " to standard output");
            failed = true;
        }
    }
    if (failed) ++run.failures;
    return deleteHandled(run, n, uid, failed);
}

// "-rm -br": the range is deleted without being fetched; in IMAP mode each line names the UID,
// of the sort or search answer when there was one. Only a real refusal is reported and fails
// the job, and the others are still tried: a negative result (the server said no), or a 0 from
// a mailbox that is not connected afterwards (a session that broke off deletes nothing; a file
// mailbox never deletes). A 0 from a connected mailbox refuses nothing.
void deleteRange(ReceiveRun& run) {
    const RunSettings& s = run.s;
    std::int64_t last = std::min<std::int64_t>(run.messageCount, s.lastMessage);
    for (std::int64_t j = s.firstMessage; j >= 0 && j <= last; ++j) {
        const int n = static_cast<int>(j);
        const std::uint32_t uid = run.imap ? messageUid(run, n) : static_cast<std::uint32_t>(n);
        if (!s.quiet) outLine(deletionLabel(s).str() + " " + num(uid));
        if (!s.quiet && webPage(s)) outText("<br>");
        int result = deleteOrUndelete(run, n, uid);
        if (result < 0 || (result == 0 && !run.box.IsConnected())) {
            errLine("Could not delete message, error= " + num(result));
            ++run.failures;
        }
    }
}

// Everything after a successful Open; the mailbox is disconnected by the caller.
RunResult receiveAfterOpen(ReceiveRun& run) {
    RunSettings& s = run.s;
    Mailbox& box = run.box;
    if (!s.preauth && s.certificate.empty() && box.Login(s.user, s.password) < 1) {
        errLine("Could not log in as '" + s.user.str() + "' to: " + run.host.str() + ":" + run.port.str());
        errLine(lastServerLine(box));
        hintLoginFailed();
        return RunResult(false);
    }
    if (s.cgiMode && s.get && !s.messageFile.empty()) return RunResult(sendDownload(s) == 0);
    // Notes a step's failure; true when the job must end.
    auto endsJob = [&run](StepResult step) {
        if (step == StepResult::MessageFailed) ++run.failures;
        return step == StepResult::EndJob;
    };
    if (run.imap && endsJob(runFolderSteps(run))) return RunResult(false);
    run.messageCount = box.MessageCount();
    if (s.exitWithCount) return RunResult::counted(run.messageCount);
    if (endsJob(waitForNewMail(run))) return RunResult(false);
    const std::int64_t mailboxSize = box.currentLength;  // as learnt at login or folder selection
    if (endsJob(orderMessages(run))) return RunResult(false);
    writeSummary(run, mailboxSize);
    configureMailbox(s, box);
    if (s.extract && s.saveAttachments) {
        const FileMailbox* files = dynamic_cast<const FileMailbox*>(&box);
        run.extraction = runFilesGuard(s, files ? files->Files() : std::vector<Str>{});
    }

    if (!s.harvestFile.empty()) {
        run.harvest.reset(std::fopen(s.harvestFile.text(), "a"));
        if (!run.harvest) {
            errLine("Could not open harvest file: '" + s.harvestFile.str() + "': " + std::strerror(errno));
            run.harvestBroken = true;
        }
    }
    if (webPage(s)) outText("<table border=0 width=100%>");
    if (!(s.deleteRequested && s.brief) && s.firstMessage >= 0) {
        const std::int64_t last = std::min<std::int64_t>(run.messageCount, s.lastMessage);
        DownloadProgress progress(run, s.firstMessage, last);
        for (std::int64_t n = s.firstMessage; n <= last; ++n) {
            progress.message(n);
            LoopStep step = handleMessage(run, static_cast<int>(n));
            if (step == LoopStep::EndJob) return RunResult(false);
            if (step == LoopStep::EndLoop) break;
        }
    }
    run.harvest.reset();
    if (webPage(s)) outText("</table>");
    if (s.deleteRequested && s.brief) deleteRange(run);
    if (run.harvestBroken) ++run.failures;
    run.completed = true;
    return RunResult(run.failures == 0);
}

}  // namespace

RunResult receiveFrom(RunSettings& s, Mailbox& box) {
    // The status pages of HTTP authentication join the header block and end it.
    if (s.cgiMode && s.auth && !checkHttpAuthentication(s)) return RunResult(false);
    if (s.cgiMode) outText("\r\n");  // ends the CGI header block
    if (webPage(s)) writePageHead(s, currentDateText());
    if (s.cgiMode) {
        // The attachments of a message view go to the user's own folder, which its links read.
        const std::optional<std::string> folder = userDirectory(s);
        s.extractDir = folder ? Str(*folder) : Str();
        if (folder && s.extract && s.saveAttachments && !s.brief && !s.get) makeUserDirectory(*folder, s);
    }
    if (!checkCredentials(s)) return RunResult(false);
    ImapClient* imap = dynamic_cast<ImapClient*>(&box);
    ReceiveRun run(s, box, imap ? s.imapHost : s.pop3Host, imap ? s.imapPort : s.pop3Port);
    run.imap = imap;
    if (imap && s.sender == SenderKind::ImapUpload) {
        // "-imap" names the IMAP uploader for the send road; the receipts and relays of a
        // receive job go out by SMTP (NNTP in news mode).
        s.sender = s.newsMode ? SenderKind::Nntp : SenderKind::Smtp;
        if (Sender* sender = currentSender(s)) configureSender(*sender, s);
    }
    // Only this run's "-purge" may expunge: a repeating run keeps the object and its settings.
    box.purgeOnClose = 0;
    std::optional<SubscriberList> list;
    if (!s.toListFile.empty()) {
        list.emplace(s.toSnapshot.view());
        run.list = &*list;
    }
    if (!openMailbox(run)) return RunResult(false);
    RunResult result = receiveAfterOpen(run);
    run.harvest.reset();
    box.Disconnect();
    // Written on every way out: the requests handled before a failure were answered (and maybe
    // deleted), so their edits must not be lost.
    if (list && !writeSubscribers(s, *list)) result = RunResult(false);
    if (run.completed && webPage(s)) writePageFooter(s);
    return result;
}

RunResult receiveDriver(RunSettings& s) { return receiveFrom(s, *currentMailbox(s)); }
