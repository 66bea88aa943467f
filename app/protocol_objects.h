// The long-lived protocol objects: built once by the program entry, after the pre-pass, and kept
// for the whole process. The run settings name which sender and mailbox are current.
#pragma once

#include "base/str.h"

class Sender;
class MeteredSmtpClient;
class MeteredNntpClient;
class MeteredImapUploader;
class Mailbox;
class Pop3Client;
class FileMailbox;

// Builds the objects (the metered senders write their progress into meterFile).
void createProtocolObjects(const Str& meterFile);
// Deletes them, in the entry's order.
void destroyProtocolObjects();

// The SMTP object: always there once the objects are built.
MeteredSmtpClient& smtpObject();
// The NNTP object and the IMAP upload object.
MeteredNntpClient& nntpObject();
MeteredImapUploader& imapUploadObject();
// The sender that RunSettings names; null when that kind of sender is not part of this build.
Sender* currentSender();

// The POP3 and local-file mailboxes: always there once the objects are built.
Pop3Client& pop3Object();
FileMailbox& fileMailboxObject();
// The mailbox that RunSettings names (the IMAP object in IMAP mode); null when that kind of
// mailbox is not part of this build.
Mailbox* currentMailbox();
