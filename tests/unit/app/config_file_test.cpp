// The zelkor.txt readers: the start-up keywords, the three configuration keyword groups, the
// value rules, the line reader's limits and the hand-over to the interface strings. Every test
// writes its own zelkor.txt in a fresh temporary folder.
#include "config_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "interface_strings.h"
#include "run_settings.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and settings record. The interface strings live outside that
// record and outlast a test, so they are reset both before and after; otherwise a STRING_ line
// read in one test would still be in force in the next.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        resetInterfaceStrings();
        // Set after the reset, which would overwrite them. A test that calls resetSettings() again
        // loses these two choices and has to make its own, as the mailbox and sender test does.
        settings().sender = SenderKind::Smtp;
        settings().mailbox = MailboxKind::Pop3;
        std::string pattern = (fs::temp_directory_path() / "zelkor-config-XXXXXX").string();
        // mkdtemp writes the final name over the X's in the string itself, so it needs a writable
        // buffer, and dir_ may be taken from pattern only afterwards. On failure the assertion
        // leaves SetUp, the test body is skipped and dir_ stays empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing, so a
        // leftover folder does not fail a test that has passed.
        fs::remove_all(dir_, ignored);
        resetSettings();
        resetInterfaceStrings();
    }

    // Writes zelkor.txt with exactly these bytes and returns its path.
    Str writeFile(const std::string& content) {
        fs::path path = dir_ / "zelkor.txt";
        // Binary mode keeps \n and \r\n as the test wrote them, also on Windows, where text mode
        // would turn each \n into \r\n. Truncating lets a test call this several times: each file
        // replaces the one before.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        // Closed before the check because buffered bytes may reach the disk only now; a failure in
        // that last write then shows in the stream state.
        out.close();
        EXPECT_TRUE(out) << "could not write " << path;
        return Str(path.string());
    }

    // readConfigFile as a run with "-config" calls it.
    void readConfig(const std::string& content) {
        // Switched on at each call, since a reset in a table loop may have cleared it and
        // readConfigFile does nothing while it is 0. The other settings are not reset here: a
        // second call in one test works on top of what the first one left.
        settings().configFile = 1;
        readConfigFile(settings(), writeFile(content));
    }

    // The settings the readers fill: the test's own record.
    RunSettings& settings() { return settings_; }
    // The leading :: is needed. Without it the name would find this member, which takes no
    // argument, and the call would not compile.
    void resetSettings() { ::resetSettings(settings_); }

    fs::path dir_;
    RunSettings settings_;
};

// ---- Keyword sweep -------------------------------------------------------------------------

// A field preset to `preset` (so that a keyword that does nothing shows), then the file read.
struct TextCase {
    std::string file;
    // A pointer to member lets a row name the field it looks at. One file text can therefore
    // appear in several rows, once for the field that changes and again for a neighbour that must
    // not: SMTP 587 sets smtpPort and leaves smtpHost.
    Str RunSettings::*field;
    std::string expected;
    // Differs from the empty string on purpose: NOSUBJECT must give "", while a line that is
    // ignored must leave "preset". With an empty preset the two could not be told apart.
    std::string preset = "preset";
};

struct NumberCase {
    std::string file;
    std::int32_t RunSettings::*field;
    std::int32_t expected;
    // Serves as the mark of an untouched field, since 0 and 1 are ordinary results here. NOSSL
    // expects -777, meaning no change, whereas NONOOP expects a real 0.
    std::int32_t preset = -777;
};

TEST_F(ConfigFileTest, TextKeywordsSetTheirFields) {
    using S = RunSettings;
    // Keywords match as prefixes, so TOTAL acts as TO, and a longer keyword such as TOKEN must be
    // told apart before TO is tried. Quotes go only as a pair, and trailing blanks inside them go
    // too: "  Hello  " becomes two blanks and Hello, while "half keeps its quote. The escapes \r,
    // \n and \t are turned into characters for HDR but stay as typed in SUBJECT.
    const std::vector<TextCase> cases = {
        // Group 1: directory keywords; only the domain ones act.
        {"DOMAIN example.org\n", &S::mailDomain, "example.org"},
        {"NODOMAIN\n", &S::mailDomain, ""},
        {"domain  lower.example   \n", &S::mailDomain, "lower.example"},
        {"ATTRIB cn\nNOSEARCH\nLDAPCC\nNOLDAPBCC\n", &S::mailDomain, "preset"},
        // SEARCH acts in the first group (no effect) and in the third.
        {"SEARCH FROM bob\n", &S::searchCriteria, "FROM bob"},
        {"SEARCH FROM bob\n", &S::from, "preset"},
        // Group 2: servers.
        {"FIREWALL fw.example:8080\n", &S::firewall, "fw.example:8080"},
        {"NOFIREWALL\n", &S::firewall, ""},
        {"NNTP_HOST news.example\n", &S::nntpHost, "news.example"},
        {"SMTP_HOST relay.example\n", &S::smtpHost, "relay.example"},
        {"SMTP_HOST relay.example\n", &S::smtpPort, "25", "25"},
        {"smtp_host relay.example\n", &S::smtpHost, "relay.example"},
        {"POP3_HOST pop.example\n", &S::pop3Host, "pop.example"},
        {"IMAP_HOST imap.example\n", &S::imapHost, "imap.example"},
        {"SMTP_PORT 2525\n", &S::smtpPort, "2525"},
        {"SMTP 587\n", &S::smtpPort, "587"},
        {"SMTP 587\n", &S::smtpHost, "preset"},
        {"NNTP_PORT 1119\n", &S::nntpPort, "1119"},
        {"NNTP 563\n", &S::nntpPort, "563"},
        {"NNTP 563\n", &S::nntpHost, "preset"},
        {"POP3_PORT 1110\n", &S::pop3Port, "1110"},
        {"POP3 995\n", &S::pop3Port, "995"},
        {"IMAP_PORT 1143\n", &S::imapPort, "1143"},
        {"IMAP4 993\n", &S::imapPort, "993"},
        {"BINDDN cn=admin\nBINDPWD secret\nLDAP_PORT 389\n", &S::smtpPort, "preset"},
        // Group 3.
        {"MIME text/html\n", &S::mimeType, "text/html"},
        {"NOMIME\n", &S::mimeType, ""},
        {"NOMIX\n", &S::mimeType, ""},  // compared on NOMI only
        {"CHARSET utf-8\n", &S::charset, "utf-8"},
        {"NOCHARSET\n", &S::charset, ""},
        {"SUBJECT Hello world   \n", &S::subject, "Hello world"},
        {"SUBJECT \"  Hello  \"\n", &S::subject, "  Hello"},
        {"SUBJECT \"half\n", &S::subject, "\"half"},
        {"SUBJECT a\\nb\n", &S::subject, "a\\nb"},
        {"SUBJECT\n", &S::subject, ""},
        {"SUBJECT one\nSUBJECT two\n", &S::subject, "two"},
        {"SUBJECT crlf\r\n", &S::subject, "crlf"},
        {"SUBJECT\tTabbed\n", &S::subject, "Tabbed"},
        {"NOSUBJECT\n", &S::subject, ""},
        {"#SUBJECT commented\n; SUBJECT too\n SUBJECT indented\n", &S::subject, "preset"},
        {"FROM me@example.org\n", &S::from, "me@example.org"},
        {"NOFROM\n", &S::from, ""},
        {"FIREWALL fw\n", &S::messageFile, "preset"},  // FI... is not FILE
        {"NOTOLIST\n", &S::toListFile, ""},
        {"NOCCLIST\n", &S::ccListFile, ""},
        {"NOBCCLIST\n", &S::bccListFile, ""},
        {"NOBCCLIST\n", &S::bcc, "preset"},
        {"NOTOLIST\n", &S::to, "preset"},
        {"TO you@example.org\n", &S::to, "you@example.org"},
        {"TOTAL bob@example.org\n", &S::to, "bob@example.org"},
        {"NOTO\n", &S::to, ""},
        {"CC cc@example.org\n", &S::cc, "cc@example.org"},
        {"NOCC\n", &S::cc, ""},
        {"BCC bcc@example.org\n", &S::bcc, "bcc@example.org"},
        {"NOBCC\n", &S::bcc, ""},
        {"NOBCX\n", &S::bcc, ""},  // compared on NOBC only
        {"REPLY-TO r@example.org\n", &S::replyTo, "r@example.org"},
        {"NOREPLY-TO\n", &S::replyTo, ""},
        {"EXTRACT /var/mail/parts\n", &S::extractDir, "/var/mail/parts"},
        {"NOEXTRACT\n", &S::extractDir, ""},
        {"USER bob\n", &S::user, "bob"},
        {"NOUSER\n", &S::user, ""},
        {"PASS \"p w\"\n", &S::password, "p w"},
        {"NOPASS\n", &S::password, ""},
        {"ORG Example Ltd\n", &S::organization, "Example Ltd"},
        {"NOORG\n", &S::organization, ""},
        {"SENS Private\n", &S::sensitivity, "Private"},
        {"NOSENS\n", &S::sensitivity, ""},
        {"RMFILE /tmp/done\n", &S::removeFile, "/tmp/done"},
        {"NORMFILE\n", &S::removeFile, ""},
        {"SORT REVERSE DATE\n", &S::sortCriteria, "REVERSE DATE"},
        {"SEP ----\n", &S::separator, "----"},
        {"SCRIPTS /cgi-bin/mail\n", &S::scriptUrl, "/cgi-bin/mail"},
        {"DIALER rasdial\n", &S::dialer, "rasdial"},
        {"CONNECT isp user pw\n", &S::connectString, "isp user pw"},
        {"DISCONNECT isp /d\n", &S::disconnectString, "isp /d"},
        {"LOG zelkor.log\n", &S::logFile, "zelkor.log"},
        {"FILE body.txt\n", &S::messageFile, "body.txt"},
        {"HARVEST addresses.txt\n", &S::harvestFile, "addresses.txt"},
        {"NOFILE\n", &S::messageFile, ""},
        {"HDR \"X-One: 1\\r\\nX-Two: 2\"\n", &S::extraHeaders, "X-One: 1\r\nX-Two: 2"},
        {"hdr X-Tab:\\tx\n", &S::extraHeaders, "X-Tab:\tx"},
        // The start-up keywords are not configuration keywords.
        {"PROXY_HOST proxy.example\n", &S::proxyHost, "preset"},
        // A line that begins with MAIL sets the placeholder login.
        {"MAIL\n", &S::user, kMailPlaceholder},
        {"MAIL\n", &S::password, kMailPlaceholder},
        // TLS and login. TOKEN begins with TO: the token must not become a recipient.
        {"TOKEN ya29.abc\n", &S::token, "ya29.abc"},
        {"TOKEN ya29.abc\n", &S::to, "preset"},
        {"TO bob@example.org\n", &S::token, "preset"},
        {"CAFILE \"/etc/ssl/ours.pem\"\n", &S::caFile, "/etc/ssl/ours.pem"},
        {"FINGERPRINT AB:CD\n", &S::fingerprint, "AB:CD"},
        {"CERT client.pem\n", &S::certificate, "client.pem"},
        {"SASL cram-md5\n", &S::saslMechanism, "cram-md5"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        // Reset, then preset, then read: the reset would wipe out a preset made earlier, and
        // without it a row would see what the rows before it had set.
        resetSettings();
        settings().*c.field = Str(c.preset);
        readConfig(c.file);
        EXPECT_EQ(settings().*c.field, c.expected);
    }
}

TEST_F(ConfigFileTest, NumberAndFlagKeywordsSetTheirFields) {
    using S = RunSettings;
    // MSG 5 sets both ends of the range to 5, and FIRST 3 then moves the last message to 5 + 3 =
    // 8. EVERY counts minutes, so 2 gives 120, while SEVERY counts seconds. A value that is no
    // number is handled per keyword: LIMIT lots gives 0, but QP high leaves the level alone.
    const std::vector<NumberCase> cases = {
        {"FIRST 10\n", &S::lastMessage, 11},
        {"MSG 5\nFIRST 3\n", &S::lastMessage, 8},
        {"NOOP\n", &S::noop, 1},
        {"INSECURE\n", &S::insecure, 1},
        {"SSL\n", &S::implicitTls, 1},
        {"TLS\n", &S::startTls, 1},
        {"NOSSL\n", &S::implicitTls, -777},  // no effect: an old file never turns off a "-ssl"
        {"NONOOP\n", &S::noop, 0},
        {"UNIQUE\n", &S::unique, 1},
        {"NOUNIQUE\n", &S::unique, 0},
        {"NOALT\n", &S::alternative, 0},
        {"EVERY 2\n", &S::repeatSeconds, 120},
        {"EVERY 0\n", &S::repeatSeconds, 0},  // no one-minute floor, unlike "-every:"
        {"EVERY 99999999\n", &S::repeatSeconds, INT32_MAX},  // clamped, no overflow
        {"SEVERY 45\n", &S::repeatSeconds, 45},
        {"SEVERY\n", &S::repeatSeconds, 0},
        {"NOFIRST\n", &S::lastMessage, kLastMessageAll},
        {"MSGID\n", &S::messageId, 1},
        {"MSGID 7\n", &S::firstMessage, 1, 1},
        {"MSGID 7\n", &S::lastMessage, kLastMessageAll, kLastMessageAll},
        {"MSG 5\n", &S::firstMessage, 5},
        {"MSG 5\n", &S::lastMessage, 5},
        {"MSG x\n", &S::firstMessage, 0},
        {"NOMSG\n", &S::firstMessage, 1},
        {"NOMSG\n", &S::lastMessage, -1},
        {"PREAUTH 1\n", &S::preauth, 1},
        {"NOHTML\n", &S::html, 0},
        {"BR\n", &S::brief, 1},
        {"NOBR\n", &S::brief, 0},
        {"HASH\n", &S::hashLines, 1},
        {"NOHASH\n", &S::hashLines, 0},
        {"GMT\n", &S::gmt, 1},
        {"NOGMT\n", &S::gmt, 0},
        {"EXTRACT /tmp\n", &S::extract, 1},
        {"NOEXTRACT\n", &S::extract, 0},
        {"NOATT\n", &S::saveAttachments, 0},
        {"NOATT\n", &S::extract, 1},
        {"QUIET\n", &S::quiet, 1},
        {"NOQUIET\n", &S::quiet, 0},
        {"DH\n", &S::decodeHeaders, 1},
        {"NODH\n", &S::decodeHeaders, 0},
        {"NOTIFY\n", &S::dsn, 1},
        {"NOTIFY\n", &S::mdn, 1},
        {"NONOTIFY\n", &S::dsn, 0},
        {"NONOTIFY\n", &S::mdn, 0},
        {"MDN\n", &S::mdn, 1},
        {"NOMDN\n", &S::mdn, 0},
        {"QP 3\n", &S::qpLevel, 3},
        {"QP -2\n", &S::qpLevel, -2},
        {"QP\n", &S::qpLevel, -777},  // no number: the level stays
        {"QP high\n", &S::qpLevel, -777},
        {"NOQP\n", &S::qpLevel, 0},
        {"DSN\n", &S::dsn, 1},
        {"NODSN\n", &S::dsn, 0},
        {"SIZE\n", &S::showSize, 1},
        {"NOSIZE\n", &S::showSize, 0},
        {"PU\n", &S::purge, 1},
        {"NOPU\n", &S::purge, 0},
        {"RMLIST\n", &S::removeListFiles, 1},
        {"RM\n", &S::deleteRequested, 1},
        {"NORM\n", &S::deleteRequested, 0},
        {"NORMFILE\n", &S::deleteRequested, -777},
        {"LIMIT 50\n", &S::recipientLimit, 50},
        {"LIMIT lots\n", &S::recipientLimit, 0},
        {"NOLIMIT\n", &S::recipientLimit, 0},
        {"RETRIES 3\n", &S::retries, 3},
        {"NORETRIES\n", &S::retries, 0},
        {"NORAW\n", &S::raw, 0},
        {"RAW\n", &S::raw, 1},
        {"NS\n", &S::continueOnError, 1},
        {"NONS\n", &S::continueOnError, 0},
        {"INLINE\n", &S::inlineAttachments, 1},
        {"NOINLINE\n", &S::inlineAttachments, 0},
        {"BINARY\n", &S::binary, 1},
        {"NOBINARY\n", &S::binary, 0},
        {"TEXT\n", &S::textAttachments, 1},
        {"NOTEXT\n", &S::textAttachments, 0},
        {"NOIMPORT\n", &S::importMode, 0},
        {"NOARCHIVE\n", &S::noArchive, 1},
        {"ARCHIVE\n", &S::noArchive, 0},
        {"NOIDLE\n", &S::idleSeconds, 0},
        {"IDLE\n", &S::idleSeconds, INT32_MAX},
        {"RECEIPT\n", &S::receipt, 1},
        {"RECEIP\n", &S::receipt, 1},  // compared on RECEIP only
        {"NOMX\n", &S::mxMode, 0},
        {"NONEWS\n", &S::qpLevel, 1},
        {"NONEWS\n", &S::newsMode, 0},
        {"MAIL\n", &S::preauth, 1},
        {"MAIL\n", &S::imapMode, 0},
        {"MAIL\n", &S::newsMode, 0},
        {"NOIMAP\n", &S::imapMode, 0},
        {"NOMAIL\n", &S::imapMode, 0},
        {"NOSSL\nNOTLS\nUID\nNOUID\n", &S::raw, -777},
        {"preauth 2\nPREAUTH 0\n", &S::preauth, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        resetSettings();
        // Comes after the reset for the same reason as in the text sweep. Rows such as MSGID 7
        // bring their own preset, the normal start of the range, to show that MSGID is not taken
        // for MSG and leaves both ends alone.
        settings().*c.field = c.preset;
        readConfig(c.file);
        EXPECT_EQ(settings().*c.field, c.expected);
    }
}

// The priority keywords, by the numbers the priorities have always had.
TEST_F(ConfigFileTest, PriorityKeywordsSetTheirNumbers) {
    const struct {
        const char* file;
        // Not in order of urgency: LOW is 2 and NORMAL is 3. NORM alone is another keyword, the
        // one that clears the delete request, so it expects the untouched mark, while NORMALLY
        // still matches NORMAL.
        std::int32_t expected;
    } cases[] = {
        {"HIGH\n", 1}, {"LOW\n", 2}, {"NORMAL\n", 3}, {"NORMALLY\n", 3}, {"NORM\n", -777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        resetSettings();
        // The cast puts a number into the field that no keyword here sets, so a line without
        // effect on the priority can be seen.
        settings().priority = static_cast<MessagePriority>(-777);
        readConfig(c.file);
        EXPECT_EQ(static_cast<std::int32_t>(settings().priority), c.expected);
    }
}

TEST_F(ConfigFileTest, HostSetsTheFourServersAfterTheCommandLineButNotTheNameServer) {
    // As after "-host:cmdline.example -config": the file is read later and wins.
    RunSettings& s = settings();
    // All five start out equal, so the checks below show exactly which ones the keyword reached.
    // HOSTNAME does the work of HOST because only the prefix is compared.
    s.smtpHost = s.pop3Host = s.imapHost = s.nntpHost = s.dnsHost = "cmdline.example";
    readConfig("HOSTNAME file.example\n");
    EXPECT_EQ(s.smtpHost, "file.example");
    EXPECT_EQ(s.pop3Host, "file.example");
    EXPECT_EQ(s.imapHost, "file.example");
    EXPECT_EQ(s.nntpHost, "file.example");
    EXPECT_EQ(s.dnsHost, "cmdline.example");

    // Read into the same record, so the four names now go from file.example to empty. The name
    // server must still hold the value given at the start, after both files.
    readConfig("NOHOST\n");
    EXPECT_EQ(s.smtpHost, "");
    EXPECT_EQ(s.pop3Host, "");
    EXPECT_EQ(s.imapHost, "");
    EXPECT_EQ(s.nntpHost, "");
    EXPECT_EQ(s.dnsHost, "cmdline.example");
}

TEST_F(ConfigFileTest, MailboxAndSenderKeywordsSwitchTheCurrentObjects) {
    struct Case {
        const char* file;
        SenderKind sender;
        MailboxKind mailbox;
    };
    const std::vector<Case> cases = {
        {"MAIL\n", SenderKind::Smtp, MailboxKind::File},
        {"NOIMAP\n", SenderKind::Smtp, MailboxKind::Pop3},
        {"NOMAIL\n", SenderKind::Smtp, MailboxKind::Pop3},
        {"MAIL\nNOMAIL\n", SenderKind::Smtp, MailboxKind::Pop3},
        // NONEWS picks the SMTP sender and leaves the mailbox.
        {"NONEWS\n", SenderKind::Smtp, MailboxKind::Imap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        resetSettings();
        // Starts from the sender and mailbox that the rows have to move away from, with both mode
        // flags on. The SMTP sender left by SetUp would let a keyword pass that never touched it.
        settings().sender = SenderKind::Nntp;
        settings().mailbox = MailboxKind::Imap;
        settings().imapMode = settings().newsMode = 1;
        readConfig(c.file);
        EXPECT_EQ(settings().sender, c.sender);
        EXPECT_EQ(settings().mailbox, c.mailbox);
        // NONEWS is the one row that leaves the IMAP mode on. The text is wrapped in a std::string
        // because comparing a const char* with a literal would compare addresses, not characters.
        EXPECT_EQ(settings().imapMode, std::string(c.file) == "NONEWS\n" ? 1 : 0);
    }
}

TEST_F(ConfigFileTest, NoMsgLeavesAnEmptyMessageRange) {
    // MSG 3 makes the range 3 to 3, and NOMSG then sets it to 1 and -1. The first message lies
    // beyond the last, so a loop from one to the other has nothing to visit.
    readConfig("MSG 3\nNOMSG\n");
    EXPECT_GT(settings().firstMessage, settings().lastMessage);
}

TEST_F(ConfigFileTest, NoAltClearsTheAlternativeText) {
    RunSettings& s = settings();
    // All three fields are filled first, because NOALT has to clear the file name, the text
    // already loaded from it and the flag together.
    s.altFile = "alt.txt";
    s.altText = "plain";
    s.alternative = 1;
    readConfig("NOALT\n");
    EXPECT_EQ(s.altFile, "");
    EXPECT_EQ(s.altText, "");
    EXPECT_EQ(s.alternative, 0);
}

// ---- Values and lines ----------------------------------------------------------------------

TEST_F(ConfigFileTest, ValuesAreCutAt255OrAt1023ForTheMarkedKeywords) {
    // Longer than both limits, yet short enough for each line to be read in one piece, so only the
    // value limits act. SUBJECT2 counts as another SUBJECT and replaces the first one. Its value
    // has 302 characters with the quotes; the cut to 255 comes before the quotes are looked at and
    // leaves the opening one and 254 letters.
    const std::string big(1500, 'v');
    readConfig("SUBJECT " + big + "\nUSER " + big + "\nEXTRACT " + big + "\nSORT " + big + "\nSUBJECT2 \"" +
               std::string(300, 'q') + "\"\n");
    // The quoted subject lost its closing quote to the cut, so it keeps the opening one.
    EXPECT_EQ(settings().subject, "\"" + std::string(254, 'q'));
    EXPECT_EQ(settings().user, std::string(1023, 'v'));
    EXPECT_EQ(settings().extractDir, std::string(1023, 'v'));
    EXPECT_EQ(settings().sortCriteria, std::string(1023, 'v'));

    // Shows the ordinary limit of 255 on an unquoted value, which the first file could not do, as
    // its plain subject was replaced.
    readConfig("FROM " + big + "\n");
    EXPECT_EQ(settings().from, std::string(255, 'v'));
}

TEST_F(ConfigFileTest, ALastLineWithoutLineEndIsNotRead) {
    readConfig("SUBJECT first\nFROM last@example.org");
    EXPECT_EQ(settings().subject, "first");
    // Empty is the value from the reset: the unfinished line was dropped whole, not read in part.
    EXPECT_EQ(settings().from, "");

    readConfig("TO only@example.org");
    EXPECT_EQ(settings().to, "");

    // Even when that line is as long as the longest line: it ended at the end of the file.
    readConfig("SUBJECT kept\nFROM " + std::string(kConfigLineMax - 5, 'f'));
    // The line before the unfinished one still counts and replaces "first". The FROM line is
    // exactly kConfigLineMax long, five characters of keyword and blank plus the rest, so a full
    // piece alone is no proof of a line end.
    EXPECT_EQ(settings().subject, "kept");
    EXPECT_EQ(settings().from, "");

    readConfig("STRING_Send Go");
    EXPECT_EQ(uiString(UiString::Send), "Send");
}

TEST_F(ConfigFileTest, ALongLineIsReadInPiecesOfTheLongestLine) {
    // 10,000 characters: the piece from character 4,095 on begins with TO and acts as a line.
    std::string line = "SUBJECT " + std::string(kConfigLineMax - 8, 's');
    // Padded with blanks to a full piece, so that it fills the second read exactly; the blanks
    // vanish when the value is trimmed. The first piece must be exactly full as well, or TO would
    // not stand at the start of the next.
    std::string second = "TO piece@example.org";
    second += std::string(kConfigLineMax - second.size(), ' ');
    line += second;
    // Fills up the third piece with 10,000 - 2 x 4,095 = 1,810 letters that match no keyword. The
    // line end after them closes the piece, so FROM begins a line of its own.
    line += std::string(10000 - line.size(), 'z');
    ASSERT_EQ(line.size(), 10000u);
    readConfig(line + "\nFROM after@example.org\n");
    EXPECT_EQ(settings().subject, std::string(255, 's'));
    EXPECT_EQ(settings().to, "piece@example.org");
    EXPECT_EQ(settings().from, "after@example.org");
}

TEST_F(ConfigFileTest, AHugeUnterminatedFileStaysBounded) {
    // One line of a megabyte and no line end: pieces are read, the last one is not used.
    std::string content = "SUBJECT start";
    // Only the first piece begins with a keyword; the later ones are all x and match nothing. The
    // value is cut at 255, which leaves "start" and 250 x.
    content += std::string(1 << 20, 'x');
    readConfig(content);
    EXPECT_EQ(settings().subject, "start" + std::string(250, 'x'));
}

TEST_F(ConfigFileTest, NothingHappensWhenConfigFileIsOffOrTheFileIsMissing) {
    Str path = writeFile("SUBJECT from the file\nSTRING_Send Go\nHOST file.example\n");
    // The file exists and holds keywords from both groups of targets, settings and interface
    // strings, so the defaults checked below prove that the flag stops the reader before either is
    // touched.
    settings().configFile = 0;
    readConfigFile(settings(), path);
    EXPECT_EQ(settings().subject, "no subject");
    EXPECT_EQ(settings().smtpHost, "localhost");
    EXPECT_EQ(uiString(UiString::Send), "Send");

    // Now the flag is on and the file is absent. Both readers must return quietly and leave the
    // record as it was, since a run without a zelkor.txt is not an error.
    settings().configFile = 1;
    readConfigFile(settings(), Str((dir_ / "missing.txt").string()));
    readStartupKeywords(settings(), Str((dir_ / "missing.txt").string()));
    EXPECT_EQ(settings().subject, "no subject");
    EXPECT_EQ(settings().proxyHost, "");
}

TEST_F(ConfigFileTest, InterfaceStringsAreReadOnlyWithTheConfigurationKeywords) {
    // Mixes both kinds of line to show that they do not disturb each other. The STRING_ prefix and
    // the name are matched without case. Replyto must not change Reply, whose name begins the same
    // way, and STRING_To without a value sets an empty text instead of keeping the default.
    const std::string file = "STRING_Send Go\nSUBJECT x\nstring_replyto Antwort\nSTRING_To\n";
    readStartupKeywords(settings(), writeFile(file));
    EXPECT_EQ(uiString(UiString::Send), "Send");

    readConfig(file);
    EXPECT_EQ(uiString(UiString::Send), "Go");
    EXPECT_EQ(uiString(UiString::Replyto), "Antwort");
    EXPECT_EQ(uiString(UiString::Reply), "Reply...");
    EXPECT_EQ(uiString(UiString::To), "");
    EXPECT_EQ(settings().subject, "x");
}

// ---- Start-up keywords ---------------------------------------------------------------------

TEST_F(ConfigFileTest, StartupKeywordsReadOnlyTheProxy) {
    struct Case {
        std::string file;
        std::string host;
        std::string port;
    };
    // The long row is 11 characters of keyword and blank plus 3,000 letters. Only the first
    // kStartupLineMax characters count, hence the 11 taken off, and the pieces left over match no
    // keyword, so PROXY_PORT on the next line is still found. Case is ignored in keywords but kept
    // in values.
    const std::vector<Case> cases = {
        {"PROXY_HOST proxy.example\nPROXY_PORT 3128\n", "proxy.example", "3128"},
        {"proxy_host Proxy.Example\n", "Proxy.Example", "old-port"},
        {"PROXY_HOST \"quoted.example\"  \r\n", "quoted.example", "old-port"},
        {"PROXY_HOST\n", "", "old-port"},
        {"PROXY_HOSTS many.example\n", "many.example", "old-port"},
        {"PROXY_HOST a.example\nPROXY_HOST b.example\n", "b.example", "old-port"},
        {"PROXY_HOST p.example\nPROXY_PORT 8080", "p.example", "old-port"},  // last line unterminated
        {" PROXY_HOST indented.example\n#PROXY_PORT 1\n", "old-host", "old-port"},
        {"PROXY_HOST " + std::string(3000, 'h') + "\nPROXY_PORT 81\n",
         std::string(kStartupLineMax - 11, 'h'), "81"},
    };
    for (const Case& c : cases) {
        // Shortened so that the row with 3,000 letters does not flood the failure message.
        SCOPED_TRACE(testing::PrintToString(c.file.substr(0, 60)));
        resetSettings();
        // Non-empty values separate a keyword without a value, which empties the host, from a line
        // that is skipped, which leaves "old-host".
        settings().proxyHost = "old-host";
        settings().proxyPort = "old-port";
        readStartupKeywords(settings(), writeFile(c.file));
        EXPECT_EQ(settings().proxyHost, c.host);
        EXPECT_EQ(settings().proxyPort, c.port);
    }
}

TEST_F(ConfigFileTest, StartupReaderRunsWithoutConfigFileAndTouchesNothingElse) {
    // Unlike readConfigFile, this reader does not look at the flag: the proxy is set with
    // configFile at 0. SUBJECT and HOST stand in the same file and must keep their defaults.
    settings().configFile = 0;
    readStartupKeywords(settings(), writeFile("SUBJECT x\nHOST h.example\nPROXY_HOST p.example\n"));
    EXPECT_EQ(settings().proxyHost, "p.example");
    EXPECT_EQ(settings().subject, "no subject");
    EXPECT_EQ(settings().smtpHost, "localhost");
}

// ---- Shared line helpers -------------------------------------------------------------------

TEST(ConfigValueTest, TakesTheTextAfterTheFirstWord) {
    struct Case {
        // A string_view carries its own length, which the last row needs: its 7 characters include
        // a NUL that a plain C string would end at.
        std::string_view line;
        std::size_t max;
        std::string_view expected;
    };
    // The value ends at a carriage return, a NUL or the given limit. Trailing blanks are kept
    // here, "two words  " for example, so trimming them is a later step of the readers. A word
    // glued to the keyword belongs to it: KEY:glued rest gives "rest".
    const std::vector<Case> cases = {
        {"KEY value", 255, "value"},
        {"KEY   two words  ", 255, "two words  "},
        {"KEY\tv", 255, "v"},
        {"KEY", 255, ""},
        {"KEY    ", 255, ""},
        {"", 255, ""},
        {"  KEY v", 255, "v"},
        {"KEY:glued rest", 255, "rest"},
        {"KEY value\rjunk", 255, "value"},
        {"KEY abcdef", 3, "abc"},
        {std::string_view("KEY a\0b", 7), 255, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(configValue(c.line, c.max), c.expected);
    }
}

TEST(ConfigValueTest, KeywordsArePrefixesComparedWithoutCase) {
    EXPECT_TRUE(ascii::startsWithNoCase("HOSTNAME x", "HOST"));
    EXPECT_TRUE(ascii::startsWithNoCase("host", "HOST"));
    EXPECT_TRUE(ascii::startsWithNoCase("Reply-To x", "REPLY-TO"));
    EXPECT_FALSE(ascii::startsWithNoCase("HOS", "HOST"));
    // A leading blank prevents the match, which is why indented lines in the files above have no
    // effect, although configValue itself skips such blanks. Text shorter than the keyword does
    // not match either, and only letters are folded: an underscore is not a hyphen.
    EXPECT_FALSE(ascii::startsWithNoCase(" HOST", "HOST"));
    EXPECT_FALSE(ascii::startsWithNoCase("", "HOST"));
    EXPECT_FALSE(ascii::startsWithNoCase("HOST_", "HOST-"));
}

}  // namespace
