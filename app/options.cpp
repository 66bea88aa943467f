/*
 * Turns command line words into changes of RunSettings through one table, whose rows hold a word,
 * the way it matches and a function that writes the settings. The arguments are walked twice:
 * firstPass takes the host, port, firewall and IMAP words and a few without a row, then
 * parseOptions applies the others from left to right. That order lets rows depend on a host, port
 * or mode given anywhere on the line. Both passes look words up through an index built once from
 * the table. Where two options of one pass assign the same field, the later one wins.
 */
#include "options.h"

#include <string>
#include <unordered_map>

#include "output.h"
#include "platform/process.h"
#include "run_settings.h"

namespace {

// Both hooks are process-wide and null until set. While one is null its option is accepted without
// effect, so they have to be set before parseOptions meets "-a:" or "-url:".
AttachHook attachHook = nullptr;
UrlHook urlHook = nullptr;

// How an option word is matched: the whole word, or a prefix ending in ':' with a value behind it.
enum class Match { Exact, Prefix };

// One row of the table. The function is a plain pointer, so its lambda can't capture anything and
// works only on the settings and the value it is given. The value arrives as typed, and each row
// decides whether to unquote it; for an exact word it is empty.
struct Option {
    const char* name;
    Match match;
    bool imapOnly;  // accepted only while IMAP mode is on
    void (*apply)(RunSettings& s, const Str& value);
};

Str text(const Str& v) { return unquote(v); }
// For the message text and the header options, which call unquote with its last argument switched
// on; other values go through text.
Str escaped(const Str& v) { return unquote(v, '"', true); }
std::int32_t number(const Str& v) { return atoiValue(v.view()); }

// Lets a recipient option be repeated: "-to:a" and "-to:b" together give "a,b", where a plain
// assignment would keep only the last.
void append(Str& list, const Str& value) {
    if (!list.empty()) list += ",";
    list += unquote(value);
}

// Limits only the upper end, which makes the narrowing to 32 bits fit for large values. The caller
// has to deal with values that are too small.
std::int32_t clampSeconds(long long seconds) {
    return seconds > kLastMessageAll ? kLastMessageAll : static_cast<std::int32_t>(seconds);
}

// clang-format off
const Option kOptions[] = {
    // Servers and connections
    {"-host:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Sets the host for all the protocols at once, because the options that choose between
        // them may not have been read yet.
        s.smtpHost = s.pop3Host = s.imapHost = s.nntpHost = s.dnsHost = text(v); }},
    {"-port:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // The flag tells "-ssl" to leave the ports alone. As this row runs in the first pass, the
        // two options may come in either order.
        s.smtpPort = s.pop3Port = s.imapPort = s.nntpPort = text(v); s.portGiven = 1; }},
    {"-firewall:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.firewall = text(v); }},
    // Implicit TLS, on the SSL ports unless "-port:" named one.
    {"-ssl", Match::Exact, false, [](RunSettings& s, const Str&) {
        s.implicitTls = 1;
        // Example: "-ssl" alone moves SMTP to 465, while "-ssl -port:2525" keeps 2525 for every
        // protocol, since the first pass has already set portGiven.
        if (!s.portGiven) { s.pop3Port = "995"; s.imapPort = "993"; s.smtpPort = "465"; s.nntpPort = "563"; } }},
    {"-tls", Match::Exact, false, [](RunSettings& s, const Str&) { s.startTls = 1; }},
    {"-cert:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.certificate = text(v); }},
    {"-cafile:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.caFile = text(v); }},
    {"-fingerprint:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.fingerprint = text(v); }},
    {"-insecure", Match::Exact, false, [](RunSettings& s, const Str&) { s.insecure = 1; }},
    {"-sasl:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.saslMechanism = text(v); }},
    {"-token:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.token = v; }},
    {"-level:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.connectLevel = number(v); }},
    {"-retries:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.retries = number(v); }},
    // IMAP mode: the IMAP objects serve the run (a send run stores the message in a folder).
    {"-imap", Match::Exact, false, [](RunSettings& s, const Str&) {
        // Runs in the first pass, so the rows marked imapOnly see the mode wherever "-imap"
        // stands. A "-news" on the same line is applied later and therefore decides the sender.
        s.imapMode = 1; s.sender = SenderKind::ImapUpload; }},
    // Outgoing message
    {"-from:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.from = text(v); }},
    {"-to:", Match::Prefix, false, [](RunSettings& s, const Str& v) { append(s.to, v); }},
    {"-cc:", Match::Prefix, false, [](RunSettings& s, const Str& v) { append(s.cc, v); }},
    {"-bcc:", Match::Prefix, false, [](RunSettings& s, const Str& v) { append(s.bcc, v); }},
    {"-tolist:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.toListFile = text(v); }},
    {"-cclist:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.ccListFile = text(v); }},
    {"-bcclist:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.bccListFile = text(v); }},
    {"-replyto:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.replyTo = text(v); }},
    {"-s:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.subject = text(v); }},
    {"-msg:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // One value fills two roles: "-msg:5" selects message 5 and also makes "5" the message
        // text. The number is taken even when the value is meant as text, so a range set earlier
        // by "-first:" is lost.
        s.firstMessage = s.lastMessage = number(v); s.messageText = escaped(v); }},
    {"-file:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.messageFile = text(v); }},
    {"-header:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.bodyHeader = escaped(v); }},
    {"-hdr:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.extraHeaders = escaped(v); }},
    {"-org:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.organization = text(v); }},
    {"-sens:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.sensitivity = text(v); }},
    {"-mime:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.mimeType = text(v); }},
    {"-charset:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.charset = text(v); }},
    {"-html", Match::Exact, false, [](RunSettings& s, const Str&) { s.html = 1; }},
    {"-alt:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Clears altText as well, so nothing from an earlier alternative option remains beside the
        // new file.
        s.altFile = text(v); s.altText = ""; s.alternative = 1; }},
    {"-alt", Match::Exact, false, [](RunSettings& s, const Str&) {
        // The form without a value asks for an alternative part but names no file, and it undoes a
        // file named by an earlier "-alt:".
        s.altFile = ""; s.altText = ""; s.alternative = 1; }},
    {"-high", Match::Exact, false, [](RunSettings& s, const Str&) { s.priority = MessagePriority::High; }},
    {"-low", Match::Exact, false, [](RunSettings& s, const Str&) { s.priority = MessagePriority::Low; }},
    {"-normal", Match::Exact, false, [](RunSettings& s, const Str&) { s.priority = MessagePriority::Normal; }},
    {"-dsn", Match::Exact, false, [](RunSettings& s, const Str&) { s.dsn = 1; }},
    {"-mdn", Match::Exact, false, [](RunSettings& s, const Str&) { s.mdn = 1; }},
    {"-notify", Match::Exact, false, [](RunSettings& s, const Str&) { s.dsn = 1; s.mdn = 1; }},
    {"-msgid", Match::Exact, false, [](RunSettings& s, const Str&) { s.messageId = 1; }},
    {"-gmt", Match::Exact, false, [](RunSettings& s, const Str&) { s.gmt = 1; }},
    {"-inline", Match::Exact, false, [](RunSettings& s, const Str&) { s.inlineAttachments = 1; }},
    {"-8", Match::Exact, false, [](RunSettings& s, const Str&) { s.eightBit = 1; s.qpLevel = 0; }},
    {"-qp:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Quoted-printable and 8-bit exclude each other: a level other than 0 switches eightBit
        // off, and "-8" sets the level back to 0. With both given the later one counts. "-qp:0"
        // leaves eightBit as it was.
        s.qpLevel = number(v); if (s.qpLevel != 0) s.eightBit = 0; }},
    {"-map_8bit:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        s.qpLevel = number(v); if (s.qpLevel != 0) s.eightBit = 0; }},
    {"-use_mime:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.useMime = number(v); }},
    {"-uue", Match::Exact, false, [](RunSettings& s, const Str&) { s.uue = 1; s.binary = 1; }},
    {"-binary", Match::Exact, false, [](RunSettings& s, const Str&) { s.binary = 1; }},
    {"-text", Match::Exact, false, [](RunSettings& s, const Str&) { s.textAttachments = 1; }},
    {"-hide", Match::Exact, false, [](RunSettings& s, const Str&) { s.hide = 1; }},
    {"-limit:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.recipientLimit = number(v); }},
    {"-raw", Match::Exact, false, [](RunSettings& s, const Str&) { s.raw = 1; s.brief = 0; }},
    {"-t", Match::Exact, false, [](RunSettings& s, const Str&) { s.headersFromText = 1; s.raw = 1; }},
    {"-relay", Match::Exact, false, [](RunSettings& s, const Str&) {
        // Without a value the relay host is the local machine. Like "-t", both relay forms also
        // turn on headersFromText and raw.
        s.relayHost = "localhost"; s.headersFromText = 1; s.raw = 1; }},
    {"-relay:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        s.relayHost = text(v); s.headersFromText = 1; s.raw = 1; }},
    {"-import", Match::Exact, false, [](RunSettings& s, const Str&) { s.importMode = 1; }},
    {"-news", Match::Exact, false, [](RunSettings& s, const Str&) {
        // Replaces the sender kind but leaves imapMode alone, so code that looks at the modes has
        // to expect both flags set.
        s.newsMode = 1; s.sender = SenderKind::Nntp; }},
    {"-noarchive", Match::Exact, false, [](RunSettings& s, const Str&) { s.noArchive = 1; }},
    {"-ns", Match::Exact, false, [](RunSettings& s, const Str&) { s.continueOnError = 1; }},
    {"-mx", Match::Exact, false, [](RunSettings& s, const Str&) { s.mxMode = 1; }},
    {"-probe:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Copies smtpHost, which the first pass has already taken from "-host:". The probed
        // address becomes sender and recipient, replacing recipients collected so far, and the run
        // is switched to MX mode without a message.
        s.dnsHost = s.smtpHost; s.to = v; s.from = v; s.probe = s.noMessage = s.mxMode = 1; }},
    {"-nomsg", Match::Exact, false, [](RunSettings& s, const Str&) { s.noMessage = 1; }},
    {"-etrn:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.etrnDomain = text(v); s.noMessage = 1; }},
    {"-verify", Match::Exact, false, [](RunSettings& s, const Str&) { s.verifyFrom = 1; }},
    {"-cnt:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.copies = number(v); }},
    {"-rm", Match::Exact, false, [](RunSettings& s, const Str&) { s.deleteRequested = 1; s.undelete = 0; }},
    {"-unrm", Match::Exact, false, [](RunSettings& s, const Str&) { s.deleteRequested = 1; s.undelete = 1; }},
    {"-rmlist", Match::Exact, false, [](RunSettings& s, const Str&) { s.removeListFiles = 1; }},
    {"-rmfile:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.removeFile = text(v); }},
    {"-referer:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.referer = text(v); }},
    {"-alias:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.aliasFile = text(v); }},
    {"-a:", Match::Prefix, false, [](RunSettings& s, const Str& v) { if (attachHook) attachHook(s, text(v)); }},
    {"-url:", Match::Prefix, false, [](RunSettings& s, const Str& v) { if (urlHook) urlHook(s, text(v)); }},
    // Incoming mail, list server and web mail
    {"-user:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.user = v; }},
    {"-pass:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.password = v; }},
    {"-mail", Match::Exact, false, [](RunSettings& s, const Str&) {
        // Overwrites the user and password given before it with the placeholder, whereas a
        // "-user:" or "-pass:" further right replaces the placeholder again.
        s.password = s.user = kMailPlaceholder; s.mailbox = MailboxKind::File; s.preauth = 1; }},
    {"-preauth", Match::Exact, false, [](RunSettings& s, const Str&) { s.preauth = 1; }},
    {"-extract:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.extractDir = text(v); s.extract = 1; }},
    {"-extract", Match::Exact, false, [](RunSettings& s, const Str&) { s.extract = 1; }},
    {"-noatt", Match::Exact, false, [](RunSettings& s, const Str&) { s.saveAttachments = 0; s.extract = 1; }},
    {"-exec:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.execCommand = text(v); }},
    {"-filter:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.filter = text(v); }},
    {"-counter:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Sets the same field as "-filter:", so the later of the two wins, and additionally prints
        // the value as it was typed.
        outLine(std::string("Testing counter: ") + v.text()); s.filter = text(v); }},
    {"-first:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Counts from the firstMessage known at this point, so "-msg:" has to stand before it:
        // "-msg:10 -first:5" sets lastMessage to 15. The sum is formed in 64 bits because two
        // 32-bit values can overflow.
        long long last = static_cast<long long>(s.firstMessage) + number(v);
        // Clamps at both ends before narrowing, since a negative value can push the sum below the
        // 32-bit range too.
        s.lastMessage = last > kLastMessageAll ? kLastMessageAll : last < INT32_MIN ? INT32_MIN
                                                                 : static_cast<std::int32_t>(last); }},
    {"-purge", Match::Exact, false, [](RunSettings& s, const Str&) { s.purge = 1; }},
    {"-pu", Match::Exact, false, [](RunSettings& s, const Str&) { s.purge = 1; }},
    {"-br", Match::Exact, false, [](RunSettings& s, const Str&) { s.brief = 1; }},
    {"-dh", Match::Exact, false, [](RunSettings& s, const Str&) { s.decodeHeaders = 1; }},
    {"-size", Match::Exact, false, [](RunSettings& s, const Str&) { s.showSize = 1; }},
    {"-idle:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.idleSeconds = number(v); }},
    {"-idle", Match::Exact, false, [](RunSettings& s, const Str&) { s.idleSeconds = kLastMessageAll; }},
    {"-xit", Match::Exact, false, [](RunSettings& s, const Str&) { s.exitWithCount = 1; }},
    {"-bs", Match::Exact, false, [](RunSettings& s, const Str&) { s.bodyStructure = 1; }},
    {"-spat:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.senderPattern = text(v); s.senderPatternExcludes = 0; }},
    {"-nospat:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.senderPattern = text(v); s.senderPatternExcludes = 1; }},
    {"-pat:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.pattern = text(v); s.patternExcludes = 0; }},
    {"-nopat:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.pattern = text(v); s.patternExcludes = 1; }},
    {"-encoding:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.encoding = text(v); }},
    {"-list:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.folderPattern = text(v); s.quiet = s.brief = 1; }},
    {"-list", Match::Exact, false, [](RunSettings& s, const Str&) { s.folderPattern = "%"; s.quiet = s.brief = 1; }},
    {"-part:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.part = text(v); }},
    {"-mbox:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.mailboxName = text(v); }},
    {"-move:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.moveTo = text(v); s.quiet = s.brief = 1; }},
    {"-copy:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.copyTo = text(v); s.quiet = s.brief = 1; }},
    {"-create:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.createFolder = text(v); s.quiet = s.brief = 1; }},
    {"-delete:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.deleteFolder = text(v); s.quiet = s.brief = 1; }},
    {"-sort:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.sortCriteria = text(v); }},
    {"-search:", Match::Prefix, true, [](RunSettings& s, const Str& v) { s.searchCriteria = text(v); }},
    {"-sep:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.separator = text(v); }},
    {"-masq:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.masquerade = text(v); }},
    {"-harvest:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.harvestFile = text(v); }},
    {"-unique", Match::Exact, false, [](RunSettings& s, const Str&) { s.unique = 1; }},
    {"-listserv:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // List server runs carry on after an error and extract messages without needing "-ns" or
        // "-extract".
        s.listAddress = text(v); s.continueOnError = 1; s.extract = 1; }},
    {"-owner:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.listOwner = text(v); }},
    {"-fetch:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.fetchDir = text(v); }},
    {"-open", Match::Exact, false, [](RunSettings& s, const Str&) { s.listOpen = 1; }},
    {"-priv", Match::Exact, false, [](RunSettings& s, const Str&) { s.listPrivate = 1; }},
    {"-manual", Match::Exact, false, [](RunSettings& s, const Str&) { s.manual = 1; }},
    {"-receipt", Match::Exact, false, [](RunSettings& s, const Str&) { s.receipt = 1; }},
    {"-hash", Match::Exact, false, [](RunSettings& s, const Str&) { s.hashLines = 1; }},
    // Run control
    {"-connect:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.connectString = text(v); s.configFile = 1; }},
    {"-disconnect:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.disconnectString = text(v); s.configFile = 1; }},
    {"-log:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.logFile = text(v); }},
    {"-noop", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    {"-q", Match::Exact, false, [](RunSettings& s, const Str&) { s.quiet = 1; }},
    {"-quiet", Match::Exact, false, [](RunSettings& s, const Str&) { s.quiet = 1; }},
    {"-v:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.verbose = number(v); }},
    {"-v", Match::Exact, false, [](RunSettings& s, const Str&) { s.verbose = 1; }},
    {"-severy:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Takes seconds. A negative value becomes 60, but 0 is kept as it is, unlike in "-every:",
        // where the smallest interval is a minute.
        s.repeatSeconds = number(v); if (s.repeatSeconds < 0) s.repeatSeconds = 60; }},
    {"-every:", Match::Prefix, false, [](RunSettings& s, const Str& v) {
        // Takes minutes: "-every:5" gives 300 seconds. The product is formed in 64 bits, as
        // 40000000 minutes already make 2400000000 seconds, more than a signed 32-bit number
        // holds.
        long long seconds = static_cast<long long>(number(v)) * 60;
        // Zero and negative values end up as 60, so clampSeconds only ever sees values from 60
        // upwards.
        s.repeatSeconds = seconds < 60 ? 60 : clampSeconds(seconds); }},
    {"-rawsock", Match::Exact, false, [](RunSettings& s, const Str&) { s.rawSocket = 1; s.noop = 1; }},
    {"-decode:base64", Match::Exact, false, [](RunSettings& s, const Str&) { s.decodeBase64 = 1; s.noop = 1; }},
    {"-encode:base64", Match::Exact, false, [](RunSettings& s, const Str&) { s.encodeBase64 = 1; s.noop = 1; }},
    {"-wrap:", Match::Prefix, false, [](RunSettings& s, const Str& v) { s.wrap = number(v); }},
    {"-sap", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    {"-decode:uue", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    {"-decode:qp", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    {"-encode:uue", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    {"-encode:qp", Match::Exact, false, [](RunSettings& s, const Str&) { s.noop = 1; }},
    // Accepted for compatibility; they have no effect here.
    {"-ldapasdns", Match::Exact, false, [](RunSettings&, const Str&) {}},
    {"-ldapcc", Match::Exact, false, [](RunSettings&, const Str&) {}},
    {"-ldapbcc", Match::Exact, false, [](RunSettings&, const Str&) {}},
    {"-uid", Match::Exact, false, [](RunSettings&, const Str&) {}},
};
// clang-format on

// The first pass's options: the entry takes them before anything else, parseOptions skips them.
const char* const kFirstPassOnly[] = {"-host:", "-firewall:", "-port:", "-imap"};

// Look-up tables from option word to row. Keys and pointers refer to kOptions and its literals,
// which live as long as the program, so nothing is copied.
struct OptionIndex {
    std::unordered_map<std::string_view, const Option*> exact, prefix;
    OptionIndex() {
        // Files each row under its full name, including the ':' of a prefix word. If a word were
        // listed twice with the same kind of match, the later row would replace the earlier one.
        for (const Option& o : kOptions) (o.match == Match::Exact ? exact : prefix)[o.name] = &o;
    }
};

const OptionIndex& optionIndex() {
    // Built on the first look-up and shared by all later ones.
    static const OptionIndex index;
    return index;
}

// The option a word stands for, and where its value starts.
const Option* findOption(std::string_view arg, std::size_t& valueAt) {
    const OptionIndex& index = optionIndex();
    // The whole word is tried first because some exact words contain a ':' themselves:
    // "-decode:base64" has to be found here, before the split below would look for a "-decode:"
    // prefix.
    if (auto it = index.exact.find(arg); it != index.exact.end()) {
        // Points behind the last character, which gives exact options an empty value.
        valueAt = arg.size();
        return it->second;
    }
    // Splits at the first colon only, so a value may contain more of them: in "-connect:a:b" the
    // colon is at 8, the key is "-connect:" and the value starts at 9 with "a:b".
    std::size_t colon = arg.find(':');
    if (colon == std::string_view::npos) return nullptr;
    auto it = index.prefix.find(arg.substr(0, colon + 1));
    // On both failure paths valueAt stays unchanged, so callers may use it only with a row that
    // was found.
    if (it == index.prefix.end()) return nullptr;
    valueAt = colon + 1;
    return it->second;
}

// Applies a word only if it belongs to the pass that asks. False means that the word is unknown or
// is left to the other pass; true means that it was accepted, even if it had no effect.
bool applyIf(RunSettings& s, std::string_view arg, bool firstPassWord) {
    std::size_t valueAt = 0;
    const Option* option = findOption(arg, valueAt);
    if (!option) return false;
    bool isFirstPass = false;
    // Compares the name of the row found rather than the argument, which still has its value
    // attached.
    for (const char* name : kFirstPassOnly) isFirstPass |= std::string_view(name) == option->name;
    // Without this test the second pass would apply "-host:" again and overwrite a dnsHost or
    // smtpHost changed by options in between.
    if (isFirstPass != firstPassWord) return false;
    // Returns true so that the word doesn't count as unknown. The mode comes from the first pass,
    // so "-mbox:" may stand to the left of "-imap".
    if (option->imapOnly && !s.imapMode) return true;  // accepted, ignored outside IMAP mode
    option->apply(s, Str(arg.substr(valueAt)));
    return true;
}

}  // namespace

// Replaces the hook set before; null switches the option's effect off again.
void setAttachHook(AttachHook hook) { attachHook = hook; }
void setUrlHook(UrlHook hook) { urlHook = hook; }

// Returns false for the first-pass words too, although they are valid options.
bool applyOption(RunSettings& s, std::string_view arg) { return applyIf(s, arg, false); }

std::vector<std::string_view> optionWords() {
    std::vector<std::string_view> words;
    for (const Option& o : kOptions) words.push_back(o.name);
    // These words have no row in the table because firstPass handles them itself. Another word
    // added there has to be added here as well, or it will be missing from the list.
    for (const char* word : {"-config", "-meter:", "-free"}) words.push_back(word);
    return words;
}

// An empty optional means that this is some other word, while a bare "-meter:" still counts as a
// match. That lets firstPass tell the two apart.
std::optional<Str> meterFileOption(std::string_view arg) {
    constexpr std::string_view kMeter = "-meter:";
    if (!arg.starts_with(kMeter)) return std::nullopt;
    return unquote(Str(arg.substr(kMeter.size())));
}

// Has to run before parseOptions, whose rows rely on the hosts, ports and IMAP mode set here.
// Words it doesn't know are passed over without a message and left to the second pass.
void firstPass(RunSettings& s, std::span<const char* const> args) {
    // Starts at 1 because entry 0 is the program's name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // A null entry becomes an empty word, which matches no option.
        std::string_view arg = args[i] ? args[i] : "";
        if (arg.starts_with("-host:")) applyIf(s, arg, true);
        if (arg.starts_with("-firewall:") || arg.starts_with("-port:") || arg == "-imap")
            applyIf(s, arg, true);
        else if (arg == "-config")
            s.configFile = 1;
        else if (std::optional<Str> meterFile = meterFileOption(arg))
            s.meterFile = *meterFile;
        else if (arg == "-free")
            detachConsole();
    }
}

// Ignores the result of applyOption, so unknown words and those already taken by firstPass are
// skipped silently. A caller that wants to report unknown words has to check them itself, for
// example against optionWords.
void parseOptions(RunSettings& s, std::span<const char* const> args) {
    for (std::size_t i = 1; i < args.size(); ++i) applyOption(s, args[i] ? args[i] : "");
}
