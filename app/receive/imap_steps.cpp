#include "receive/imap_steps.h"


#include <algorithm>
#include <string_view>

#include "base/ascii.h"
#include "output.h"
#include "platform/fd_stream.h"
#include "receive/imap_client.h"
#include "receive/message_display.h"
#include "run_settings.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

// The retrieveMode of a whole-message fetch: the header only with "-br" (unless relaying).
std::int32_t fetchMode(const RunSettings& s) { return s.brief && s.relayHost.empty() ? 1 : 0; }

// A value of the user's inside an error line: a line break in it must not split the line.
std::string shown(const Str& value) {
    std::string out;
    for (char c : value.view()) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

// "Could not <what>, error= <result>", then the server's answer unless the client refused the
// value itself (its own line already said why, and nothing reached the server).
void reportFailure(const ImapClient& imap, const std::string& what, int result) {
    errLine("Could not " + what + ", error= " + num(result));
    if (result != ImapClient::kRefused && imap.IsConnected()) errLine(lastServerLine(imap));
}

std::string folderText(const Str& name) { return "'" + shown(name) + "'"; }

// Selects the run's folder; the job cannot go on without it.
StepResult selectFolder(ReceiveRun& run) {
    ImapClient& imap = *run.imap;
    const int selected = imap.SelectFolder(run.s.mailboxName);
    if (selected >= 1) return StepResult::Done;
    reportFailure(imap, "select folder: " + folderText(run.s.mailboxName), selected);
    return StepResult::EndJob;
}

// Prints every name of the last LIST answer; NextFolder answers 0 once after the last.
void writeFolderNames(ImapClient& imap) {
    Str name;
    while (imap.NextFolder(name) == 1) outLine(name.view());
}

}  // namespace

std::string lastServerLine(const Mailbox& box) {
    std::string_view line = box.LastResponse();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

StepResult runFolderSteps(ReceiveRun& run) {
    RunSettings& s = run.s;
    ImapClient& imap = *run.imap;
    StepResult result = StepResult::Done;
    auto check = [&](int status, const std::string& what) {
        if (status >= 1) return true;
        reportFailure(imap, what, status);
        result = StepResult::MessageFailed;
        return false;
    };
    if (!s.createFolder.empty()) check(imap.CreateFolder(s.createFolder), "create folder: " + folderText(s.createFolder));
    if (!s.deleteFolder.empty()) check(imap.DeleteFolder(s.deleteFolder), "delete folder: " + folderText(s.deleteFolder));
    if (s.cgiMode || !s.folderPattern.empty()) {
        const bool listed =
            check(imap.ListFolders(s.folderPattern), "list folders: " + folderText(s.folderPattern));
        if (listed && !s.folderPattern.empty()) writeFolderNames(imap);
    }
    if (!imap.IsConnected()) {
        errLine("Could not go on: the connection to " + run.host.str() + ":" + run.port.str() + " was lost");
        return StepResult::EndJob;
    }
    if (selectFolder(run) == StepResult::EndJob) return StepResult::EndJob;
    // The first message of the range only; the copy before a move must have worked before the
    // message is marked deleted, which the client sees to.
    const std::string first = "message #" + num(s.firstMessage);
    if (!s.moveTo.empty())
        check(imap.MoveMessage(s.firstMessage, s.moveTo), "move " + first + " to folder: " + folderText(s.moveTo));
    if (!s.copyTo.empty())
        check(imap.CopyMessage(s.firstMessage, s.copyTo, 0), "copy " + first + " to folder: " + folderText(s.copyTo));
    return result;
}

StepResult waitForNewMail(ReceiveRun& run) {
    RunSettings& s = run.s;
    if (!run.imap || run.messageCount != 0 || s.idleSeconds <= 0) return StepResult::Done;
    ImapClient& imap = *run.imap;
    const int started = imap.IdleStart();
    if (started != 1) {
        if (imap.IsConnected() && !imap.HasIdle()) {
            errLine("Could not wait for new mail: the server does not offer IDLE");
            return StepResult::MessageFailed;
        }
        reportFailure(imap, "wait for new mail", started);
        return imap.IsConnected() ? StepResult::MessageFailed : StepResult::EndJob;
    }
    // IdleWait answers 0 after a quiet wait and the seconds left after news; news other than a
    // new message (a flag change) only start the next wait.
    while (imap.MessageCount() == 0) {
        const int waited = imap.IdleWait(s.idleSeconds);
        if (waited < 0) {
            errLine("Could not wait for new mail, error= " + num(waited));
            return StepResult::EndJob;
        }
    }
    if (imap.IdleDone() < 0) {
        reportFailure(imap, "end the wait for new mail", -1);
        return StepResult::EndJob;
    }
    if (selectFolder(run) == StepResult::EndJob) return StepResult::EndJob;
    run.messageCount = imap.MessageCount();
    return StepResult::Done;
}

StepResult orderMessages(ReceiveRun& run) {
    RunSettings& s = run.s;
    if (!run.imap || (s.sortCriteria.empty() && s.searchCriteria.empty())) return StepResult::Done;
    ImapClient& imap = *run.imap;
    // Sizes by UID: after the answer, message numbers are positions in it.
    run.sizeByUid.clear();
    for (int n = 1; n <= run.messageCount; ++n)
        run.sizeByUid[static_cast<std::uint32_t>(imap.MessageUid(n))] = imap.MessageSize(n);
    int status;
    std::string what;
    if (!s.sortCriteria.empty()) {
        status = imap.Sort(s.sortCriteria, s.searchCriteria);
        what = "sort messages: '" + shown(s.sortCriteria) + "'";
        if (status == 0) errLine("WARNING: the server cannot sort; the messages stay in folder order");
    } else {
        status = imap.Search(s.searchCriteria);
        what = "search messages: '" + shown(s.searchCriteria) + "'";
    }
    run.ordered = true;
    run.messageCount = imap.MessageCount();
    if (status < 0) {
        reportFailure(imap, what, status);
        return StepResult::EndJob;
    }
    return StepResult::Done;
}

std::uint32_t messageUid(const ReceiveRun& run, int n) {
    const int uid = run.ordered ? run.imap->ResultUid(n) : run.imap->MessageUid(n);
    return uid > 0 ? static_cast<std::uint32_t>(uid) : 0;
}

std::int32_t messageSize(const ReceiveRun& run, int n, std::uint32_t uid) {
    if (!run.imap || !run.ordered) return run.box.MessageSize(n);
    auto it = run.sizeByUid.find(uid);
    return it == run.sizeByUid.end() ? 0 : it->second;
}

StepResult showBodyStructure(ReceiveRun& run, int n) {
    ImapClient& imap = *run.imap;
    if (run.ordered) {
        // The structure is asked for by folder position, which a sort or search answer does not
        // give: showing it would show another message's.
        errLine("Could not show the body structure of message (" + num(n) + "/" + num(messageUid(run, n)) +
                "): it is not available for sorted or searched messages");
        return StepResult::EndJob;
    }
    const int fetched = imap.FetchStructure(n);
    if (fetched < 1) {
        reportFailure(imap, "fetch the body structure of message (" + num(n) + "/" + num(imap.MessageUid(n)) + ")", fetched);
        return StepResult::EndJob;
    }
    for (const PartDescriptor& part : imap.PartDescriptors()) outLine(partLine(part));
    return StepResult::Done;
}

int fetchByUid(ReceiveRun& run, int n, std::uint32_t uid, std::optional<MessageHeaders>& partHeaders) {
    RunSettings& s = run.s;
    ImapClient& imap = *run.imap;
    if (!s.part.empty()) {
        // The header first, by UID (a sort or search leaves folder positions behind): the part
        // fetch replaces the message with the decoded part.
        imap.retrieveMode = 1;
        const int headers = imap.RetrieveByUid(uid);
        if (headers < 1) return headers;
        partHeaders = readHeaders(run, n);
        if (ascii::equalNoCase(s.encoding.view(), "base64") || ascii::equalNoCase(s.encoding.view(), "8bit"))
            setBinaryMode(kStandardOutput);
    }
    imap.retrieveMode = fetchMode(s);
    return s.part.empty() ? imap.RetrieveByUid(uid) : imap.FetchPart(uid, s.part, s.encoding);
}

void sendNextFetch(ReceiveRun& run, int n) {
    const RunSettings& s = run.s;
    ImapClient& imap = *run.imap;
    if (n < 1 || n >= std::min<std::int64_t>(run.messageCount, s.lastMessage)) return;
    // What would send a command of its own, or could end the loop, before the next fetch; and a
    // command of the user's, which may run for any time while the answer would wait unread.
    const bool filters = !s.pattern.empty() || !s.senderPattern.empty() || !s.masquerade.empty() || !s.aliasFile.empty();
    if (filters || s.bodyStructure || !s.part.empty() || s.deleteRequested || !s.relayHost.empty() || s.receipt ||
        !s.execCommand.empty())
        return;
    // The trace would show the command before this message's output.
    if (imap.verboseLevel > 0) return;
    const std::uint32_t next = messageUid(run, n + 1);
    if (next == 0) return;
    const std::int32_t mode = imap.retrieveMode;
    imap.retrieveMode = fetchMode(s);
    imap.SendRetrieveByUid(next);
    imap.retrieveMode = mode;
}
