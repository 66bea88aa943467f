// The state of one receive job, shared by the steps of the driver: the mailbox it reads (and, in
// IMAP mode, the same mailbox as the IMAP client), where the mailbox lives, the counters of the
// message loop and the failures reported so far.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/str.h"
#include "platform/file_closer.h"
#include "receive/part_files.h"
#include "receive/save_attachment.h"

class ImapClient;
class Mailbox;
class SubscriberList;
struct RunSettings;

struct ReceiveRun {
    ReceiveRun(RunSettings& settings, Mailbox& mailbox, const Str& mailboxHost, const Str& mailboxPort)
        : s(settings), box(mailbox), host(mailboxHost), port(mailboxPort) {}

    RunSettings& s;
    Mailbox& box;
    // The mailbox as the IMAP client, in IMAP mode; null otherwise. The folder, IDLE, sort,
    // search, structure, part and UID steps run only with it.
    ImapClient* imap = nullptr;
    Str host;  // of the mailbox, for the failure lines
    Str port;
    std::int32_t messageCount = 0;
    // Every message number the loop reaches, also those a filter skips; shown before a message.
    std::int32_t handledCount = 0;
    // IMAP: message numbers are positions in the last sort or search result.
    bool ordered = false;
    // IMAP, when ordered: each message's size by UID, noted before the sort or search, since
    // the server's size table is by folder position.
    std::unordered_map<std::uint32_t, std::int32_t> sizeByUid;
    // The files extraction leaves alone: those of the job's settings and mailbox, and the parts
    // extracted so far.
    ExtractionGuard extraction;
    // The files of the current message's named parts, when they were written while it was read.
    std::optional<PartFiles> partFiles;
    OwnedFile harvest;          // the "-harvest:" file while the loop runs
    bool harvestBroken = false;  // it could not be opened or written
    // The list's subscribers, when the job serves a list ("-tolist:"); null otherwise.
    SubscriberList* list = nullptr;
    // Failures reported so far; any of them makes the job's result 1.
    int failures = 0;
    // Web mail reply or forward: the body text and the first inline part, for the form.
    Str quotedText;
    // The job went through to its end (the web mail page then gets its footer).
    bool completed = false;
};

// The header values of the message being handled (all empty for message number 0): the record
// that the header lines, the read receipt and the web mail forms read them from. They are no run
// settings: the run's own To, From and Subject stay as the user gave them.
struct MessageHeaders {
    Str to;
    Str replyAddress;  // Reply-To, else From
    Str from;
    Str cc;
    Str subject;
    Str date;
    Str importance;
    Str notificationTo;
    Str sensitivity;
    std::int32_t size = 0;
};

// What one step of a message's handling came to.
enum class StepResult {
    Done,           // it did what was asked
    MessageFailed,  // reported; the message is kept, the loop goes on
    EndJob,         // reported; the mailbox is to be disconnected and the job ends with 1
};
