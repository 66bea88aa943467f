#include "protocol_objects.h"

#include <memory>

#include "metered_senders.h"
#include "output.h"
#include "receive/file_mailbox.h"
#include "receive/imap_client.h"
#include "receive/pop3_client.h"
#include "run_settings.h"
#include "watched_mailbox.h"

namespace {
struct ProtocolObjects {
    std::unique_ptr<MeteredSmtpClient> smtp;
    std::unique_ptr<MeteredNntpClient> nntp;
    std::unique_ptr<MeteredImapUploader> imapUpload;
    std::unique_ptr<Pop3Client> pop3;
    std::unique_ptr<FileMailbox> fileMailbox;
    std::unique_ptr<ImapClient> imap;
    // The meter file of the objects built so far; a sender built later (after destroy, or by a
    // test that never built them) writes its progress there too.
    Str meterFile;
};

ProtocolObjects& objects() {
    static ProtocolObjects all;
    return all;
}

// A mailbox whose error descriptions go to the error stream as they happen (and whose reads
// advance the progress line).
template <class Box>
std::unique_ptr<Box> makeReportingMailbox() {
    auto box = std::make_unique<WatchedMailbox<Box>>();
    box->errorStream = [](std::string_view text) { errLine(text); };
    return box;
}
}  // namespace

void createProtocolObjects(const Str& meterFile) {
    objects().meterFile = meterFile;
    objects().smtp = std::make_unique<MeteredSmtpClient>(meterFile);
    objects().nntp = std::make_unique<MeteredNntpClient>(meterFile);
    objects().imapUpload = std::make_unique<MeteredImapUploader>(meterFile);
    objects().pop3 = makeReportingMailbox<Pop3Client>();
    objects().fileMailbox = std::make_unique<WatchedMailbox<FileMailbox>>();
    objects().imap = makeReportingMailbox<ImapClient>();
}

void destroyProtocolObjects() {
    objects().smtp.reset();
    objects().pop3.reset();
    objects().fileMailbox.reset();
    objects().nntp.reset();
    objects().imapUpload.reset();
    objects().imap.reset();  // last: it says LOGOUT if a run left it connected
}

MeteredSmtpClient& smtpObject() {
    if (!objects().smtp) createProtocolObjects(objects().meterFile);
    return *objects().smtp;
}

Sender* currentSender(const RunSettings& s) {
    switch (s.sender) {
        case SenderKind::Smtp:
            return &smtpObject();
        case SenderKind::Nntp:
            return &nntpObject();
        case SenderKind::ImapUpload:
            return &imapUploadObject();
    }
    return nullptr;
}

Pop3Client& pop3Object() {
    if (!objects().pop3) objects().pop3 = makeReportingMailbox<Pop3Client>();
    return *objects().pop3;
}

FileMailbox& fileMailboxObject() {
    if (!objects().fileMailbox) objects().fileMailbox = std::make_unique<WatchedMailbox<FileMailbox>>();
    return *objects().fileMailbox;
}

ImapClient& imapObject() {
    if (!objects().imap) objects().imap = makeReportingMailbox<ImapClient>();
    return *objects().imap;
}

Mailbox* currentMailbox(const RunSettings& s) {
    // IMAP mode wins over "-mail": the folder, IDLE, sort and UID steps need the IMAP object.
    if (s.imapMode) return &imapObject();
    switch (s.mailbox) {
        case MailboxKind::Pop3:
            return &pop3Object();
        case MailboxKind::File:
            return &fileMailboxObject();
        case MailboxKind::Imap:
            return &imapObject();
    }
    return &pop3Object();
}

MeteredNntpClient& nntpObject() {
    if (!objects().nntp) objects().nntp = std::make_unique<MeteredNntpClient>(objects().meterFile);
    return *objects().nntp;
}

MeteredImapUploader& imapUploadObject() {
    if (!objects().imapUpload) objects().imapUpload = std::make_unique<MeteredImapUploader>(objects().meterFile);
    return *objects().imapUpload;
}
