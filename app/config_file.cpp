/*
 * Turns the lines of a keyword file into changes to RunSettings. forEachConfigLine cuts the file
 * into bounded lines; a start-up read tries one keyword table on each line, a configuration read
 * tries three and passes lines that the last one does not know to loadInterfaceString.
 * applyFirstMatch finds the table entry, takes the value with configValue and calls the entry's
 * function, which writes straight into the settings. Nothing is collected first, so lines act in
 * file order and a later line can override what an earlier one wrote.
 */
#include "config_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/ascii.h"
#include "base/number.h"
#include "interface_strings.h"
#include "platform/text_file.h"
#include "run_settings.h"

namespace {

// ---- Keyword tables --------------------------------------------------------------------------
// Each group is tried in table order and the first keyword the line begins with acts. Order
// matters: a keyword that begins another (SMTP, SMTP_HOST) must come after it.

using Action = void (*)(RunSettings&, std::string_view value);

// One table entry. The match is a plain prefix test with no check for the end of the word, so SMTP
// also takes a line that begins with SMTPX. valueMax limits the value before its quotes are
// removed, and compared lets a shortened keyword match.
struct Keyword {
    std::string_view name;
    Action apply;
    std::size_t valueMax = kShortValueMax;
    std::size_t compared = 0;  // characters compared; 0 for the whole name
};

// Brings 64-bit results back into the 32-bit fields without wrapping: EVERY 40000000 makes
// 2,400,000,000 seconds, which is stored as 2,147,483,647.
std::int32_t clamp32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Text values lose a surrounding pair of double quotes and trailing blanks.
Str text(std::string_view value) { return unquote(Str(value), '"', false); }

// The field is a template argument, not a run-time one, so each instance has the plain Action
// signature and fits into a constexpr table. A line without a value is not skipped: the field is
// overwritten all the same.
template <Str RunSettings::*Field>
void setText(RunSettings& s, std::string_view v) {
    s.*Field = text(v);
}

// Takes a value only to fit Action; whatever follows such a keyword on its line is ignored.
template <Str RunSettings::*Field>
void clearText(RunSettings& s, std::string_view) {
    s.*Field = Str{};
}

// Overwrites the field even when the line has no value, unlike QP below, which keeps the old level
// when it finds no number.
template <std::int32_t RunSettings::*Field>
void setNumber(RunSettings& s, std::string_view v) {
    s.*Field = atoiValue(v);
}

// The value on the line is ignored, so QUIET 0 still sets quiet to 1; turning it off takes
// NOQUIET. Value need not be 0 or 1: IDLE stores INT32_MAX this way.
template <std::int32_t RunSettings::*Field, std::int32_t Value>
void setFlag(RunSettings& s, std::string_view) {
    s.*Field = Value;
}

// HIGH, LOW and NORMAL write the same field, so the last such line in the file decides.
template <MessagePriority Value>
void setPriority(RunSettings& s, std::string_view) {
    s.priority = Value;
}

// An entry matters even without an action: the match ends the search in its table, and in the
// general table it also keeps lines such as NOSSL or UID away from loadInterfaceString.
void noEffect(RunSettings&, std::string_view) {}

// Applied only by readStartupKeywords. readConfigFile does not try this table, so there a
// PROXY_HOST line matches nothing and goes on to loadInterfaceString.
constexpr Keyword kStartupKeywords[] = {
    {"PROXY_HOST", setText<&RunSettings::proxyHost>, kLongValueMax},
    {"PROXY_PORT", setText<&RunSettings::proxyPort>, kLongValueMax},
};

// Group 1: directory look-up keywords, kept for old files; only the domain ones act.
constexpr Keyword kDirectoryKeywords[] = {
    {"SEARCH", noEffect},
    {"NOSEARCH", noEffect},
    {"ATTRIB", noEffect},
    {"NOATTRIB", noEffect},
    {"DOMAIN", setText<&RunSettings::mailDomain>},
    {"NODOMAIN", clearText<&RunSettings::mailDomain>},
    {"LDAPASDNS", noEffect},
    {"NOLDAPASDNS", noEffect},
    {"LDAPCC", noEffect},
    {"NOLDAPCC", noEffect},
    {"LDAPBCC", noEffect},
    {"NOLDAPBCC", noEffect},
};

// Shared by NOIMAP and NOMAIL. It resets mailbox and sender along with the IMAP flag, so that a
// choice from an earlier line, such as the File mailbox set by MAIL, does not stay in force.
void useSmtpAndPop3(RunSettings& s) {
    s.imapMode = 0;
    s.mailbox = MailboxKind::Pop3;
    s.sender = SenderKind::Smtp;
}

// Group 2: servers and the protocol objects.
constexpr Keyword kServerKeywords[] = {
    {"HOST",
     [](RunSettings& s, std::string_view v) {
         // dnsHost stays: the name server is chosen on the command line only.
         s.pop3Host = s.imapHost = s.smtpHost = s.nntpHost = text(v);
     }},
    {"NOHOST",
     [](RunSettings& s, std::string_view) { s.pop3Host = s.imapHost = s.smtpHost = s.nntpHost = Str{}; }},
    {"FIREWALL", setText<&RunSettings::firewall>},
    {"NOFIREWALL", clearText<&RunSettings::firewall>},
    {"NNTP_HOST", setText<&RunSettings::nntpHost>},
    {"BINDDN", noEffect},
    {"BINDPWD", noEffect},
    {"SMTP_HOST", setText<&RunSettings::smtpHost>},
    {"POP3_HOST", setText<&RunSettings::pop3Host>},
    {"IMAP_HOST", setText<&RunSettings::imapHost>},
    {"LDAP_PORT", noEffect},
    {"SMTP_PORT", setText<&RunSettings::smtpPort>},
    {"SMTP", setText<&RunSettings::smtpPort>},
    {"NNTP_PORT", setText<&RunSettings::nntpPort>},
    {"NNTP", setText<&RunSettings::nntpPort>},
    {"POP3_PORT", setText<&RunSettings::pop3Port>},
    {"POP3", setText<&RunSettings::pop3Port>},
    {"IMAP_PORT", setText<&RunSettings::imapPort>},
    {"IMAP4", setText<&RunSettings::imapPort>},
    {"NOIMAP", [](RunSettings& s, std::string_view) { useSmtpAndPop3(s); }},
    {"NOMAIL", [](RunSettings& s, std::string_view) { useSmtpAndPop3(s); }},
    {"MAIL",
     [](RunSettings& s, std::string_view) {
         // Both credentials get the same placeholder, replacing what earlier USER and PASS lines
         // gave; such lines further down the file replace the placeholder in turn.
         s.password = s.user = Str(kMailPlaceholder);
         s.preauth = 1;
         s.mailbox = MailboxKind::File;
         s.sender = SenderKind::Smtp;
         s.imapMode = 0;
         s.newsMode = 0;
     }},
    {"NONEWS",
     [](RunSettings& s, std::string_view) {
         // Turning news off also picks SMTP as the sender and sets qpLevel to 1, so a QP or NOQP
         // line has to come later in the file to have an effect.
         s.newsMode = 0;
         s.sender = SenderKind::Smtp;
         s.qpLevel = 1;
     }},
};

// Group 3: everything else. HDR closes the table: it acts only when nothing before it matched,
// and a line that matches none of these is offered to the interface strings.
constexpr Keyword kGeneralKeywords[] = {
    {"FIRST",
     [](RunSettings& s, std::string_view v) {
         // The end is counted from the firstMessage in force at this moment: with firstMessage 10,
         // FIRST 5 gives lastMessage 15. A MSG line has to come before FIRST, since MSG sets both
         // ends. The sum is formed in 64 bits so that it cannot overflow before clamp32 sees it.
         s.lastMessage = clamp32(std::int64_t{s.firstMessage} + atoiValue(v));
     }},
    {"NOOP", setFlag<&RunSettings::noop, 1>},
    {"NONOOP", setFlag<&RunSettings::noop, 0>},
    {"UNIQUE", setFlag<&RunSettings::unique, 1>},
    {"NOUNIQUE", setFlag<&RunSettings::unique, 0>},
    {"NOALT",
     [](RunSettings& s, std::string_view) {
         // File, text and flag are reset together, so that no alternative source stays set while
         // the flag is off.
         s.altFile = s.altText = Str{};
         s.alternative = 0;
     }},
    // Minutes, without the one-minute floor of "-every:": 0 means no repeat.
    {"EVERY",
     [](RunSettings& s, std::string_view v) { s.repeatSeconds = clamp32(std::int64_t{atoiValue(v)} * 60); }},
    {"SEVERY", setNumber<&RunSettings::repeatSeconds>},
    {"NOFIRST", setFlag<&RunSettings::lastMessage, kLastMessageAll>},
    {"MSGID", setFlag<&RunSettings::messageId, 1>},
    {"MSG", [](RunSettings& s, std::string_view v) { s.firstMessage = s.lastMessage = atoiValue(v); }},
    {"NOMSG",
     [](RunSettings& s, std::string_view) {
         s.lastMessage = -1;  // an empty range: no message is handled
         s.firstMessage = 1;
     }},
    {"PREAUTH", setNumber<&RunSettings::preauth>},
    {"MIME", setText<&RunSettings::mimeType>},
    {"NOMIME", clearText<&RunSettings::mimeType>, kShortValueMax, 4},
    {"NOHTML", setFlag<&RunSettings::html, 0>},
    {"BR", setFlag<&RunSettings::brief, 1>},
    {"NOBR", setFlag<&RunSettings::brief, 0>},
    {"HASH", setFlag<&RunSettings::hashLines, 1>},
    {"NOHASH", setFlag<&RunSettings::hashLines, 0>},
    {"GMT", setFlag<&RunSettings::gmt, 1>},
    {"NOGMT", setFlag<&RunSettings::gmt, 0>},
    {"CHARSET", setText<&RunSettings::charset>},
    {"NOCHARSET", clearText<&RunSettings::charset>},
    {"SUBJECT", setText<&RunSettings::subject>},
    {"NOSUBJECT", clearText<&RunSettings::subject>},
    {"FROM", setText<&RunSettings::from>},
    {"NOFROM", clearText<&RunSettings::from>},
    {"NOTOLIST", clearText<&RunSettings::toListFile>},
    {"NOCCLIST", clearText<&RunSettings::ccListFile>},
    {"NOBCCLIST", clearText<&RunSettings::bccListFile>},
    // TLS and login; TOKEN before TO, which it begins with.
    {"CAFILE", setText<&RunSettings::caFile>, kLongValueMax},
    {"FINGERPRINT", setText<&RunSettings::fingerprint>},
    {"INSECURE", setFlag<&RunSettings::insecure, 1>},
    {"CERT", setText<&RunSettings::certificate>, kLongValueMax},
    {"SASL", setText<&RunSettings::saslMechanism>},
    {"TOKEN", setText<&RunSettings::token>, kLongValueMax},
    {"TO", setText<&RunSettings::to>},
    {"NOTO", clearText<&RunSettings::to>},
    {"CC", setText<&RunSettings::cc>},
    {"NOCC", clearText<&RunSettings::cc>},
    {"BCC", setText<&RunSettings::bcc>},
    {"NOBCC", clearText<&RunSettings::bcc>, kShortValueMax, 4},
    {"REPLY-TO", setText<&RunSettings::replyTo>},
    {"NOREPLY-TO", clearText<&RunSettings::replyTo>},
    {"EXTRACT",
     [](RunSettings& s, std::string_view v) {
         // The flag is set whether or not a directory follows, so a bare EXTRACT turns extraction
         // on with an empty extractDir.
         s.extractDir = text(v);
         s.extract = 1;
     },
     kLongValueMax},
    {"NOEXTRACT",
     [](RunSettings& s, std::string_view) {
         s.extractDir = Str{};
         s.extract = 0;
     }},
    {"USER", setText<&RunSettings::user>, kLongValueMax},
    {"NOUSER", clearText<&RunSettings::user>},
    {"PASS", setText<&RunSettings::password>, kLongValueMax},
    {"NOPASS", clearText<&RunSettings::password>},
    {"ORG", setText<&RunSettings::organization>, kLongValueMax},
    {"NOORG", clearText<&RunSettings::organization>},
    {"SENS", setText<&RunSettings::sensitivity>, kLongValueMax},
    {"NOSENS", clearText<&RunSettings::sensitivity>},
    {"NOATT",
     [](RunSettings& s, std::string_view) {
         // Leaves extractDir alone, so a directory from an earlier EXTRACT line stays. A later
         // NOEXTRACT clears extract again but does not bring saveAttachments back.
         s.saveAttachments = 0;
         s.extract = 1;
     }},
    {"QUIET", setFlag<&RunSettings::quiet, 1>},
    {"NOQUIET", setFlag<&RunSettings::quiet, 0>},
    {"HIGH", setPriority<MessagePriority::High>},
    {"LOW", setPriority<MessagePriority::Low>},
    {"NORMAL", setPriority<MessagePriority::Normal>},
    {"DH", setFlag<&RunSettings::decodeHeaders, 1>},
    {"NODH", setFlag<&RunSettings::decodeHeaders, 0>},
    {"NOTIFY", [](RunSettings& s, std::string_view) { s.dsn = s.mdn = 1; }},
    {"NONOTIFY", [](RunSettings& s, std::string_view) { s.dsn = s.mdn = 0; }},
    {"MDN", setFlag<&RunSettings::mdn, 1>},
    {"NOMDN", setFlag<&RunSettings::mdn, 0>},
    {"QP",
     [](RunSettings& s, std::string_view v) {
         // A value that is no number leaves the level as it was.
         if (const std::optional<std::int64_t> level = takeLeadingNumber(v)) s.qpLevel = clamp32(*level);
     }},
    {"NOQP", setFlag<&RunSettings::qpLevel, 0>},
    {"DSN", setFlag<&RunSettings::dsn, 1>},
    {"NODSN", setFlag<&RunSettings::dsn, 0>},
    {"SIZE", setFlag<&RunSettings::showSize, 1>},
    {"NOSIZE", setFlag<&RunSettings::showSize, 0>},
    {"PU", setFlag<&RunSettings::purge, 1>},
    {"NOPU", setFlag<&RunSettings::purge, 0>},
    {"NOSSL", noEffect},
    {"NOTLS", noEffect},
    // TLS for a run that has no command line of its own (web mail): the ports stay those of
    // the port keywords.
    {"SSL", setFlag<&RunSettings::implicitTls, 1>},
    {"TLS", setFlag<&RunSettings::startTls, 1>},
    {"RMLIST", setFlag<&RunSettings::removeListFiles, 1>},
    {"RMFILE", setText<&RunSettings::removeFile>, kLongValueMax},
    {"NORMFILE", clearText<&RunSettings::removeFile>},
    {"RM", setFlag<&RunSettings::deleteRequested, 1>},
    {"NORM", setFlag<&RunSettings::deleteRequested, 0>},
    {"LIMIT", setNumber<&RunSettings::recipientLimit>, kLongValueMax},
    {"NOLIMIT", setFlag<&RunSettings::recipientLimit, 0>},
    {"RETRIES", setNumber<&RunSettings::retries>, kLongValueMax},
    {"NORETRIES", setFlag<&RunSettings::retries, 0>},
    {"NORAW", setFlag<&RunSettings::raw, 0>},
    {"RAW", setFlag<&RunSettings::raw, 1>},
    {"NOUID", noEffect},
    {"UID", noEffect},
    {"NS", setFlag<&RunSettings::continueOnError, 1>},
    {"NONS", setFlag<&RunSettings::continueOnError, 0>},
    {"INLINE", setFlag<&RunSettings::inlineAttachments, 1>},
    {"NOINLINE", setFlag<&RunSettings::inlineAttachments, 0>},
    {"BINARY", setFlag<&RunSettings::binary, 1>},
    {"NOBINARY", setFlag<&RunSettings::binary, 0>},
    {"TEXT", setFlag<&RunSettings::textAttachments, 1>},
    {"NOTEXT", setFlag<&RunSettings::textAttachments, 0>},
    {"NOIMPORT", setFlag<&RunSettings::importMode, 0>},
    {"NOARCHIVE", setFlag<&RunSettings::noArchive, 1>},
    {"ARCHIVE", setFlag<&RunSettings::noArchive, 0>},
    {"NOIDLE", setFlag<&RunSettings::idleSeconds, 0>},
    {"IDLE", setFlag<&RunSettings::idleSeconds, INT32_MAX>},
    {"RECEIPT", setFlag<&RunSettings::receipt, 1>, kShortValueMax, 6},
    {"SORT", setText<&RunSettings::sortCriteria>, kLongValueMax},
    {"SEARCH", setText<&RunSettings::searchCriteria>, kLongValueMax},
    {"SEP", setText<&RunSettings::separator>, kLongValueMax},
    {"SCRIPTS", setText<&RunSettings::scriptUrl>, kLongValueMax},
    {"DIALER", setText<&RunSettings::dialer>},
    {"CONNECT", setText<&RunSettings::connectString>},
    {"DISCONNECT", setText<&RunSettings::disconnectString>},
    {"LOG", setText<&RunSettings::logFile>},
    {"FILE", setText<&RunSettings::messageFile>},
    {"HARVEST", setText<&RunSettings::harvestFile>},
    {"NOFILE", clearText<&RunSettings::messageFile>},
    {"NOMX", setFlag<&RunSettings::mxMode, 0>},
    // Escapes on, so that "\r\n" in the value gives real line ends between header lines.
    {"HDR", [](RunSettings& s, std::string_view v) { s.extraHeaders = unquote(Str(v), '"', true); }},
};

// Applies the first keyword of the group that the line begins with; false when none does.
bool applyFirstMatch(std::span<const Keyword> group, std::string_view line, RunSettings& s) {
    // The loop stops at the first hit, so table order decides: the line "SMTP_HOST relay" meets
    // the SMTP_HOST entry before SMTP and sets the host, not the port.
    for (const Keyword& k : group) {
        // NOMIME has 4 here, so NOMI is enough to match it; RECEIPT has 6, so RECEIP is enough.
        std::string_view compared = k.compared ? k.name.substr(0, k.compared) : k.name;
        if (!ascii::startsWithNoCase(line, compared)) continue;
        // The value starts after the first word of the line, not after the matched characters, so
        // the rest of a longer word with the same prefix does not end up in the value.
        k.apply(s, configValue(line, k.valueMax));
        return true;
    }
    return false;
}

}  // namespace

// Three scans pass over leading white space, the first word and the gap behind it: "SUBJECT  Hello
// all" gives "Hello all", with the inner blank kept. The result points into the caller's text and
// is valid only as long as that is.
std::string_view configValue(std::string_view line, std::size_t maxLen) {
    line = line.substr(0, line.find('\0'));  // a NUL ends the line, as it always did for C readers
    std::size_t i = 0;
    while (i < line.size() && ascii::isSpace(line[i])) ++i;
    while (i < line.size() && !ascii::isSpace(line[i])) ++i;
    while (i < line.size() && ascii::isSpace(line[i])) ++i;
    // Each scan stops at the end of the line, so i is at most line.size() and substr cannot throw;
    // a line of one word gives an empty view.
    std::string_view value = line.substr(i);
    value = value.substr(0, value.find_first_of("\r\n"));
    // The cut comes before text() removes the quotes, so they count too: with a limit of 255, a
    // quoted value has room for 253 characters between them.
    return value.substr(0, maxLen);
}

// Reads one piece ahead where a piece has no line end, because only the next read tells a cut line
// from an unfinished tail. With maxLine 4, the line "abcdef" arrives as two calls, "abcd" and
// "ef". Each view looks into a buffer that later reads overwrite, so a callback has to copy what
// it keeps.
bool forEachConfigLine(const Str& path, std::size_t maxLine,
                       const std::function<void(std::string_view)>& onLine) {
    TextFile file(path.view());
    if (!file.isOpen()) return false;
    std::string current;
    std::string next;
    bool currentEnded = false;
    bool nextEnded = false;
    bool have = file.readLine(current, maxLine, currentEnded);
    while (have) {
        if (!currentEnded) {
            // Cut at maxLine, or the file's unterminated tail: only the first is used.
            if (!file.readLine(next, maxLine, nextEnded)) break;
            // The read ahead succeeded, so more of the file follows and this piece counts. For a
            // final QUIET without a line end that read fails and the loop ends without a call, yet
            // the function still returns true.
            onLine(current);
            // The piece read ahead becomes the current one together with its own ended flag. It
            // has not been handed out yet, so it goes through the same test, and a long line can
            // run over many pieces.
            current.swap(next);
            currentEnded = nextEnded;
            continue;
        }
        onLine(current);
        have = file.readLine(current, maxLine, currentEnded);
    }
    return true;
}

// SEARCH stands in two tables but is listed once, at its first place. The views point at string
// literals, so they stay valid for the whole run. Names are given in full even where a shorter
// prefix matches.
std::vector<std::string_view> configKeywords() {
    std::vector<std::string_view> names;
    for (std::span<const Keyword> group : {std::span<const Keyword>(kStartupKeywords),
                                           std::span<const Keyword>(kDirectoryKeywords),
                                           std::span<const Keyword>(kServerKeywords),
                                           std::span<const Keyword>(kGeneralKeywords)}) {
        for (const Keyword& k : group)
            if (std::find(names.begin(), names.end(), k.name) == names.end()) names.push_back(k.name);
    }
    return names;
}

// The result of forEachConfigLine is dropped: without a file the proxy fields keep what they had.
// When a keyword is repeated, its last line wins.
void readStartupKeywords(RunSettings& s, const Str& path) {
    forEachConfigLine(path, kStartupLineMax,
                      [&s](std::string_view line) { applyFirstMatch(kStartupKeywords, line, s); });
}

void readConfigFile(RunSettings& s, const Str& path) {
    if (!s.configFile) return;
    // One line may act in every group: a SEARCH line is a directory keyword and the IMAP search.
    forEachConfigLine(path, kConfigLineMax, [&s](std::string_view line) {
        // The results of the first two tables are not looked at; only the general table decides
        // about loadInterfaceString. So a line such as SMTP_HOST, which acts in the server table
        // but has no entry in the general one, is offered there as well.
        applyFirstMatch(kDirectoryKeywords, line, s);
        applyFirstMatch(kServerKeywords, line, s);
        if (!applyFirstMatch(kGeneralKeywords, line, s)) loadInterfaceString(line);
    });
}
