// RunSettings: the one record of run settings. The program entry owns it and hands it down: the
// command line, zelkor.txt and a CGI request fill it, and the driver it calls reads it. Each run
// cycle starts from these defaults (resetSettings). The values of a message being received are
// no settings: they travel in a record of their own (MessageHeaders).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/message_priority.h"
#include "base/str.h"

// The long-lived protocol objects a run can pick; the program entry owns the objects themselves.
enum class SenderKind { Smtp, Nntp, ImapUpload };
enum class MailboxKind { Pop3, File, Imap };

// The largest message number: "every message from the first on".
inline constexpr std::int32_t kLastMessageAll = 2147483647;

struct RunSettings {
    // Servers and connections
    Str smtpHost{"localhost"};
    Str pop3Host{"localhost"};
    Str imapHost{"localhost"};
    Str nntpHost{"localhost"};
    Str dnsHost{"localhost"};
    Str nameServer{"localhost"};
    Str smtpPort{"25"};
    Str pop3Port{"110"};
    Str imapPort{"143"};
    Str nntpPort{"119"};
    Str firewall;
    Str proxyHost;
    Str proxyPort;
    Str certificate;
    // TLS and login: "-ssl" (implicit TLS), "-tls" (STARTTLS required), the verification
    // options, the SASL mechanism and its bearer token ("-token:": the token, "@file" or "|command").
    std::int32_t implicitTls = 0;
    std::int32_t startTls = 0;
    std::int32_t portGiven = 0;  // "-port:" was given: "-ssl" leaves the ports alone
    Str caFile;
    Str fingerprint;
    std::int32_t insecure = 0;
    Str saslMechanism;
    Str token;
    std::int32_t connectLevel = 0;
    std::int32_t retries = 0;
    Str meterFile;
    Str mailDomain;

    // Outgoing message
    Str from;
    Str to;
    Str toSnapshot;  // to as the driver is given it, with the "-tolist:" file read
    Str cc;
    Str bcc;
    Str toListFile;
    Str ccListFile;
    Str bccListFile;
    Str replyTo;
    Str subject{"no subject"};
    Str messageText;
    Str messageFile;
    Str bodyHeader;
    Str bodyTrailer;
    Str extraHeaders;
    Str organization;
    Str sensitivity;
    Str mimeType{"text/plain"};
    Str charset{"iso-8859-1"};
    Str altFile;
    Str altText;
    std::int32_t alternative = 0;
    std::int32_t html = 0;
    MessagePriority priority = MessagePriority::None;
    std::int32_t dsn = 0;
    std::int32_t mdn = 0;
    std::int32_t messageId = 0;
    std::int32_t gmt = 0;
    std::int32_t inlineAttachments = 0;
    std::int32_t eightBit = 0;
    std::int32_t qpLevel = 1;
    std::int32_t useMime = 1;
    std::int32_t uue = 0;
    std::int32_t binary = 0;
    std::int32_t textAttachments = 0;
    std::int32_t hide = 0;
    std::int32_t recipientLimit = 0;
    std::int32_t raw = 0;
    std::int32_t bufferSize = 4096;
    std::int32_t noArchive = 0;
    std::int32_t continueOnError = 0;
    std::int32_t probe = 0;
    std::int32_t mxMode = 0;
    std::int32_t noMessage = 0;
    Str etrnDomain;
    std::int32_t verifyFrom = 0;
    std::int32_t headersFromText = 0;
    std::int32_t importMode = 0;
    Str relayHost;
    std::int32_t copies = 1;
    std::int32_t deleteRequested = 0;
    std::int32_t undelete = 0;
    std::int32_t removeListFiles = 0;
    Str removeFile;
    Str url;
    // The "-url" values of a CGI request: fetched only once the request may send (a logged-in
    // user), never while the query is read.
    std::vector<Str> cgiUrls;
    Str referer;
    Str aliasFile;
    Str mxHost;
    std::int32_t mxPreference = -1;

    // Incoming mail, list server and web mail
    Str user;
    Str password;
    Str mailboxName{"INBOX"};
    std::int32_t extract = 0;
    Str extractDir;
    std::int32_t saveAttachments = 1;
    Str execCommand;
    Str filter;
    std::int32_t firstMessage = 1;
    std::int32_t lastMessage = 2147483647;
    std::int32_t purge = 0;
    std::int32_t brief = 0;
    std::int32_t decodeHeaders = 0;
    std::int32_t showSize = 0;
    std::int32_t idleSeconds = 0;
    std::int32_t preauth = 0;
    std::int32_t exitWithCount = 0;
    std::int32_t bodyStructure = 0;
    Str senderPattern;
    std::int32_t senderPatternExcludes = 0;
    Str pattern;
    std::int32_t patternExcludes = 0;
    Str part;
    Str encoding;
    Str folderPattern;
    Str moveTo;
    Str copyTo;
    Str createFolder;
    Str deleteFolder;
    Str sortCriteria;
    Str searchCriteria;
    Str separator;
    Str masquerade;
    Str harvestFile;
    Str listAddress;
    Str listOwner;
    Str fetchDir;
    std::int32_t listOpen = 0;
    std::int32_t listPrivate = 0;
    std::int32_t manual = 0;
    std::int32_t receipt = 0;
    std::int32_t imapMode = 0;
    std::int32_t newsMode = 0;
    std::int32_t auth = 0;
    std::int32_t get = 0;
    std::int32_t post = 0;
    std::int32_t upload = 0;
    std::int32_t reply = 0;
    std::int32_t forward = 0;
    std::int32_t logout = 0;
    Str scriptUrl{"/cgi-bin/zelkor.exe"};
    Str fontTag;
    Str pageTitle;
    Str backgroundAttr;
    Str textAttr;
    Str bgcolorAttr;
    // The CGI work folder (ZELKOR_PATH); uploads and the users' folders live under it.
    Str workDirectory;

    // Run control
    std::int32_t cgiMode = 0;
    std::int32_t configFile = 0;
    std::int32_t noop = 0;
    std::int32_t quiet = 0;
    std::int32_t verbose = 0;
    std::int32_t repeatSeconds = 0;
    Str logFile;
    Str dialer;
    Str connectString;
    Str disconnectString;
    std::int32_t rawSocket = 0;
    std::int32_t decodeBase64 = 0;
    std::int32_t encodeBase64 = 0;
    std::int32_t wrap = 72;
    std::int32_t unique = 0;
    std::int32_t hashLines = 0;
    // The current sender and mailbox; the program entry resolves them to its objects.
    SenderKind sender = SenderKind::Smtp;
    MailboxKind mailbox = MailboxKind::Pop3;
};

// Every field to its default, except the current sender and mailbox.
void resetSettings(RunSettings& s);

// The value routine of options and keywords: drops a surrounding pair of quote characters and
// trailing blanks; with escapes, a backslash takes the next character (\r, \n, \t translated).
Str unquote(const Str& text, char quote = '"', bool escapes = false);

// The number of an option or keyword value: leadingNumber (base/number.h), as atoi reads it,
// clamped to the 32 bits of the settings.
std::int32_t atoiValue(std::string_view text);

// What "-mail" and the MAIL keyword put into user and password: any non-empty text will do.
inline constexpr const char* kMailPlaceholder = "local-mail";
