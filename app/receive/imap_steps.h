// The receive job's IMAP steps: the folder work after login (create, delete, list, select, move,
// copy), the wait for new mail with IDLE, sorting and searching on the server, the body
// structure listing, and fetching a message (or one part of it) by UID.
//
// Every command's failure is reported: a refused value (a line break in a folder name or in the
// criteria) by the client's own line, a server's NO or BAD by a "Could not ..." line and the
// server's answer. Nothing that was asked for is reported as done when it was not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "receive/receive_run.h"

class Mailbox;

// The mailbox's last server line without its line end (for a second error line).
std::string lastServerLine(const Mailbox& box);

// Create, delete, list (names on standard output), select, then move or copy the first message.
// A folder that cannot be selected ends the job; the other failures fail it and it goes on.
StepResult runFolderSteps(ReceiveRun& run);

// With an empty folder and "-idle:": waits in IDLE until a message arrives, then selects the
// folder again and takes the new count. A server without IDLE fails the job, which goes on; a
// connection lost while waiting ends it.
StepResult waitForNewMail(ReceiveRun& run);

// "-sort:" (with "-search:" as its selection) or "-search:" alone: the message numbers become
// positions in the server's answer. Criteria that are refused or fail end the job.
StepResult orderMessages(ReceiveRun& run);

// The UID of message number n of the run: of the sort or search result when ordered, else of
// the folder position.
std::uint32_t messageUid(const ReceiveRun& run, int n);

// The size of message number n (by its UID when ordered).
std::int32_t messageSize(const ReceiveRun& run, int n, std::uint32_t uid);

// "-bs": one "part:" line per part of message n. A failed fetch ends the job.
StepResult showBodyStructure(ReceiveRun& run, int n);

// Fetches the message of UID uid: the whole message (the header only with "-br"), or with
// "-part:" its header and then the one decoded part, whose header values go to partHeaders.
// The retrieval result (1 when it worked).
int fetchByUid(ReceiveRun& run, int n, std::uint32_t uid, std::optional<MessageHeaders>& partHeaders);

// Right after message n was fetched: when the loop's next command is sure to be the fetch of
// message n + 1 (no filter, part, structure, deletion, relay, receipt or "-exec:", n + 1 inside
// the range, no "-v" trace), that fetch goes out now, so that the server prepares the next
// message while this one is written out instead of waiting for the command. The commands and
// their order stay as they were; only the moment of sending changes.
void sendNextFetch(ReceiveRun& run, int n);
