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
class ImapClient;
struct RunSettings;

// Builds the objects (the metered senders write their progress into meterFile).
void createProtocolObjects(const Str& meterFile);
// Deletes them, in the entry's order.
void destroyProtocolObjects();

// The SMTP object: always there once the objects are built.
MeteredSmtpClient& smtpObject();
// The NNTP object and the IMAP upload object.
MeteredNntpClient& nntpObject();
MeteredImapUploader& imapUploadObject();
// The sender that the settings name.
Sender* currentSender(const RunSettings& s);

// The POP3, local-file and IMAP mailboxes: always there once the objects are built. The IMAP
// object writes its error descriptions to the error stream.
Pop3Client& pop3Object();
FileMailbox& fileMailboxObject();
ImapClient& imapObject();
// The mailbox that the settings name: the IMAP object in IMAP mode ("-imap") or when the IMAP
// mailbox is named, else the POP3 or the local-file mailbox. Never null.
Mailbox* currentMailbox(const RunSettings& s);
