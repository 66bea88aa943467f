// ImapClient's folder and message commands: SELECT with the UID and size fetch, LIST, CREATE,
// RENAME, DELETE, COPY and move, STORE of \Deleted, CLOSE, SORT and SEARCH, and the tables
// their answers fill.
#include <string>

#include "imap/imap_string.h"
#include "receive/imap_client.h"
#include "receive/imap_criteria.h"
#include "receive/imap_utf7.h"

namespace {

constexpr std::string_view kAll = "ALL";

// Callers pass the subject with a capital, as in "The folder name", because the result is shown as
// a whole sentence.
std::string describeRefusal(std::string_view what) {
    return std::string(what) + " holds a line break or NUL: nothing was sent to the server";
}

// Checked on the name as given: modified UTF-7 would encode a line break and hide it.
bool unsendable(std::string_view name) { return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

// CREATE and DELETE share this path. The tag is only computed as tagCounter_ + 1 and not stored
// here, so a name refused before runCommand uses up no tag at this point.
int ImapClient::folderCommand(std::string_view name, const Str& folder) {
    if (!IsConnected()) return -1;
    imap::ImapCommand command(tagCounter_ + 1, name);
    // The raw name is tested first, and the short circuit keeps a bad one from being encoded at
    // all.
    if (unsendable(folder.view()) || !command.String(imap::FolderNameForWire(folder.view())))
        return refuse(describeRefusal("The folder name"));
    command.End();
    return runCommand(command);
}

int ImapClient::SelectFolder(const Str& name) {
    if (!IsConnected()) return -1;
    imap::ImapCommand select(tagCounter_ + 1, "SELECT");
    if (unsendable(name.view()) || !select.String(imap::FolderNameForWire(name.view())))
        return refuse(describeRefusal("The folder name"));
    select.End();
    // The old folder's state is dropped only once the new name has proved sendable. A refused name
    // therefore leaves the current selection and its tables as they were.
    clearFolderState();
    // A server that does not announce these values for the new folder must leave 0 here, not the
    // previous folder's numbers.
    uidValidity_ = uidNext_ = 0;
    selected_ = "";  // a failed SELECT leaves no folder selected
    int status = runCommand(select);
    if (status <= 0) return status;
    selected_ = name;
    // exists_ was filled from the untagged EXISTS while SELECT ran. With 3 messages this sends
    // "FETCH 1:3 (UID RFC822.SIZE)"; an empty folder is skipped, since "1:0" is no valid range. If
    // this FETCH fails, its status is returned but the folder stays selected.
    if (exists_ > 0) status = simpleCommand("FETCH 1:" + std::to_string(exists_) + " (UID RFC822.SIZE)");
    currentLength = folderSize_;  // the folder's size, as the driver notes it after selection
    return status;
}

int ImapClient::ListFolders(const Str& pattern) {
    if (!IsConnected()) return -1;
    // The names of this answer only: an older answer's names do not come back with them.
    folders_.Clear();
    // Both lists are emptied before the pattern is checked, so after a refusal NextFolder finds no
    // names from an earlier LIST.
    folderArchive_.Clear();
    imap::ImapCommand command(tagCounter_ + 1, "LIST");
    command.String("");
    if (unsendable(pattern.view()) ||
        !command.String(imap::FolderNameForWire(pattern.empty() ? std::string_view("*") : pattern.view())))
        return refuse(describeRefusal("The folder pattern"));
    command.End();
    return runCommand(command);
}

// Hands out one name per call. At the end it refills folders_ from the archive and returns 0, so
// the next call starts over: two names give 1, 1, 0 and then the first name again.
int ImapClient::NextFolder(Str& out) {
    if (folders_.PopFirst(out)) return 1;
    for (const Str& name : folderArchive_) folders_.Push(name);
    return 0;
}

int ImapClient::CreateFolder(const Str& name) { return folderCommand("CREATE", name); }
int ImapClient::DeleteFolder(const Str& name) { return folderCommand("DELETE", name); }

int ImapClient::RenameFolder(const Str& oldName, const Str& newName) {
    if (!IsConnected()) return -1;
    imap::ImapCommand command(tagCounter_ + 1, "RENAME");
    // Both names must pass before anything is sent; one bad name stops the whole command.
    if (unsendable(oldName.view()) || unsendable(newName.view()) || !command.String(imap::FolderNameForWire(oldName.view())) ||
        !command.String(imap::FolderNameForWire(newName.view())))
        return refuse(describeRefusal("The folder name"));
    command.End();
    return runCommand(command);
}

// Only the \Deleted flag is added or taken away, the message's other flags stay. Removal from the
// folder is left to Purge. UID 17 with set gives "UID STORE 17 +FLAGS (\Deleted)".
int ImapClient::storeDeleted(bool byUid, std::uint32_t id, bool set) {
    if (!IsConnected()) return -1;
    // Message numbers and UIDs start at 1, so 0 serves as "no message" and is turned down before
    // sending.
    if (id < 1) {
        reportError(byUid ? "No UID to store flags for" : "No message number to store flags for");
        return -1;
    }
    std::string text = byUid ? "UID STORE " : "STORE ";
    text += std::to_string(id);
    text += set ? " +FLAGS (\\Deleted)" : " -FLAGS (\\Deleted)";
    return simpleCommand(text);
}

// A number below 1 becomes 0, which storeDeleted rejects; a plain cast would turn -1 into
// 4294967295 and send that.
int ImapClient::DeleteMessage(int n) { return storeDeleted(false, n < 1 ? 0 : static_cast<std::uint32_t>(n), true); }
int ImapClient::UndeleteMessage(int n) { return storeDeleted(false, n < 1 ? 0 : static_cast<std::uint32_t>(n), false); }
int ImapClient::DeleteByUid(std::uint32_t uid) { return storeDeleted(true, uid, true); }
int ImapClient::UndeleteByUid(std::uint32_t uid) { return storeDeleted(true, uid, false); }

int ImapClient::CopyMessage(int n, const Str& folder, int move) {
    if (!IsConnected()) return -1;
    if (n < 1) {
        reportError("No message number to copy");
        return -1;
    }
    imap::ImapCommand command(tagCounter_ + 1, "COPY " + std::to_string(n));
    if (unsendable(folder.view()) || !command.String(imap::FolderNameForWire(folder.view())))
        return refuse(describeRefusal("The folder name"));
    command.End();
    int status = runCommand(command);
    // The source is marked only after the server confirmed the copy, so a failed COPY never costs
    // the original. If the STORE fails, the copy exists already and the STORE's result is
    // returned.
    if (status > 0 && move) status = storeDeleted(false, static_cast<std::uint32_t>(n), true);
    return status;
}

int ImapClient::MoveMessage(int n, const Str& folder) { return CopyMessage(n, folder, 1); }

int ImapClient::Purge() {
    if (!IsConnected()) return -1;
    // CLOSE removes the messages marked \Deleted and also leaves the folder, so the selection and
    // tables go with it. SelectFolder must run again before further message commands.
    const int status = simpleCommand("CLOSE");
    if (status > 0) {
        selected_ = "";
        clearFolderState();
    }
    return status;
}

// head is the command after the tag up to where the criteria go; charsetWord is put before
// the criteria ("CHARSET " for SEARCH, "" for SORT, whose head names the charset itself).
int ImapClient::criteriaCommand(std::string head, std::string_view charsetWord, std::string_view criteria) {
    // No results until the answer brings them: criteria that fail must not leave the whole
    // folder looking like the selection (a deletion would then take every message).
    messageCount = 0;
    results_.clear();
    // Set together with an empty list, so that ResultUid gives 0 and does not fall back to the
    // folder's own UIDs.
    haveResults_ = true;
    const imap::CriteriaText text = imap::CriteriaForWire(criteria.empty() ? kAll : criteria);
    if (!text.problem.empty()) return refuse("The search criteria " + text.problem + ": nothing was sent to the server");
    std::vector<std::string> pieces = text.pieces;
    // The pieces bypass ImapCommand, so the tag and the closing CRLF are added by hand. With tag
    // 7, an 8-bit search starts "7 UID SEARCH CHARSET UTF-8 ", a plain one "7 UID SEARCH ". A
    // single piece is both front and back and gets both additions.
    pieces.front() = std::to_string(tagCounter_ + 1) + " " + head + (text.eightBit ? std::string(charsetWord) + "UTF-8 " : "") +
                     pieces.front();
    pieces.back() += "\r\n";
    std::string echo;
    for (const std::string& piece : pieces) echo += piece;
    const int sent = sendPieces(pieces, echo);
    if (sent < 0) return sent;
    // The server completed the command before all pieces were out, so there is no further answer
    // to wait for.
    if (sent == 0) return lastCompletion_;
    const int status = ReadStatus();
    return status < 0 ? status : 1;
}

int ImapClient::Search(const Str& criteria) {
    if (!IsConnected()) return -1;
    return criteriaCommand("UID SEARCH ", "CHARSET ", criteria.view());
}

int ImapClient::Sort(const Str& criteria, const Str& search) {
    if (!IsConnected()) return -1;
    if (!hasSort_) {
        // Unsorted, but still only what the search selects.
        if (!search.empty()) Search(search);
        // 0 tells the caller that no order was applied. Without a search text nothing is sent and
        // the current results stay.
        return 0;
    }
    const imap::CriteriaText order = imap::CriteriaForWire(criteria.view());
    // The sort keys stand in the command before the charset is named, so they must be plain 7-bit
    // text. The results are emptied here too, because criteriaCommand is not reached.
    if (!order.problem.empty() || order.eightBit) {
        messageCount = 0;
        results_.clear();
        haveResults_ = true;
        return refuse("The sort criteria " + (order.problem.empty() ? std::string("hold 8-bit characters") : order.problem) +
                      ": nothing was sent to the server");
    }
    const bool eightBit = imap::CriteriaForWire(search.view()).eightBit;
    // SORT needs a charset in every case. For plain text the head ends in "US-ASCII "; for 8-bit
    // text it is left out and criteriaCommand adds "UTF-8 ". Sorting by DATE thus starts "UID SORT
    // (DATE) US-ASCII " or "UID SORT (DATE) UTF-8 ".
    return criteriaCommand("UID SORT (" + order.pieces.front() + ") " + (eightBit ? "" : "US-ASCII "), "", search.view());
}

int ImapClient::MessageCount() { return messageCount; }

int ImapClient::MessageSize(int n) {
    // Both bounds are needed: messageCount may stem from a search, while the table follows the
    // folder's message numbers.
    if (n < 1 || n > messageCount || static_cast<std::size_t>(n) > sizes_.size()) return 0;
    return static_cast<int>(sizes_[static_cast<std::size_t>(n) - 1]);
}

int ImapClient::MessageUid(int n) {
    if (n < 1 || n > messageCount || static_cast<std::size_t>(n) > uids_.size()) return 0;
    return static_cast<int>(uids_[static_cast<std::size_t>(n) - 1]);
}

// Lets a caller loop from 1 to MessageCount() with or without a search. After a search that found
// UIDs 12 and 40, n = 2 gives 40; with no search, n is a plain message number.
int ImapClient::ResultUid(int n) {
    if (!haveResults_) return MessageUid(n);
    if (n < 1 || n > messageCount || static_cast<std::size_t>(n) > results_.size()) return 0;
    return static_cast<int>(results_[static_cast<std::size_t>(n) - 1]);
}

int ImapClient::FirstUnseen() { return static_cast<int>(unseen_); }
int ImapClient::RecentCount() { return recent_; }
int ImapClient::UidValidity() { return static_cast<int>(uidValidity_); }
int ImapClient::UidNext() { return static_cast<int>(uidNext_); }
// The UID noted by the last fetch, 0 when its answer carried none.
int ImapClient::CurrentMessageId() { return static_cast<int>(uid_); }
Str ImapClient::MessageFlags() { return flags_.isNull() ? Str("") : flags_; }
