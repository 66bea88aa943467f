/*
 * Checks how command line words become a RunSettings record and which driver that record then
 * selects. The helper parse() takes the same route for nearly all tests: reset the record, preset
 * the sender and mailbox kinds, run firstPass, then parseOptions over the same words. It returns a
 * reference to one static record, so a result holds only until the next parse() call and has to be
 * checked before it. Unquoting and number reading are tested on their own first, because the
 * option values depend on such rules.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver_choice.h"
#include "run_settings.h"

namespace {
// Runs the entry's first pass and parseOptions over "zelkor" followed by the words, into one
// record that each call resets first.
RunSettings& parse(std::vector<std::string> words) {
    // Static so that the returned reference outlives the call. Two results can't be compared with
    // each other, as both would refer to this record.
    static RunSettings record;
    RunSettings& s = record;
    resetSettings(s);
    // resetSettings leaves the sender as it was, so both kinds are set here by hand. Without this
    // a case with "-news" would leave the NNTP sender behind for the cases after it.
    s.sender = SenderKind::Smtp;
    s.mailbox = MailboxKind::Pop3;
    // The first entry takes the place of the program name, as in argv. The others point into the
    // strings of words, which therefore must stay unchanged until both passes are done.
    std::vector<const char*> args{"zelkor"};
    for (const auto& w : words) args.push_back(w.c_str());
    // This pass has to come first: it takes words whose effect must not depend on their position.
    // "-port:2465" after "-ssl" still wins over the port that "-ssl" would set.
    firstPass(s, args);
    parseOptions(s, args);
    return s;
}
}  // namespace

// Quotes go only as a pair, so a text with just an opening or just a closing quote keeps it, while
// a lone quote gives the empty text. Trailing blanks are dropped both outside the quotes and
// before the closing one, but leading blanks inside stay: "  padded  " becomes two blanks and
// padded. With escapes on, an unknown one such as \q gives its letter and a backslash at the very
// end vanishes.
TEST(Unquote, QuotesEscapesAndBlanks) {
    struct Case { const char* in; bool escapes; const char* out; };
    const Case cases[] = {
        {"\"quoted\"", false, "quoted"},
        {"\"open only", false, "\"open only"},
        {"close only\"", false, "close only\""},
        {"\"", false, ""},
        {"\"  padded  \"  ", false, "  padded"},
        {"plain   ", false, "plain"},
        {"in\"side", false, "in\"side"},
        {"a\\nb", false, "a\\nb"},
        {"a\\nb\\r\\tc\\\\d\\q", true, "a\nb\r\tc\\dq"},
        {"\"a\\\"", true, "a\""},  // the escaped quote never counts as the closing one
        {"trailing\\", true, "trailing"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unquote(c.in, '"', c.escapes), c.out) << c.in;
}

// Leading blanks and a sign are accepted, reading stops at the first other character, and no
// digits at all give 0.
TEST(AtoiValue, ReadsLikeAtoi) {
    EXPECT_EQ(atoiValue("  42abc"), 42);
    EXPECT_EQ(atoiValue("-7"), -7);
    EXPECT_EQ(atoiValue("+3"), 3);
    EXPECT_EQ(atoiValue("abc"), 0);
    EXPECT_EQ(atoiValue(""), 0);
    // Values out of range are held at the limits of int, a case for which the standard atoi
    // promises nothing.
    EXPECT_EQ(atoiValue("99999999999999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit in an int, so the literal with a
    // minus sign would have a wider type.
    EXPECT_EQ(atoiValue("-99999999999999999999"), -2147483647 - 1);
}

TEST(ParseOptions, FieldsFromTheTable) {
    // The predicate looks at the finished record and can only say yes or no, so the text in what
    // is needed to tell which case failed.
    struct Case {
        std::vector<std::string> words;
        std::function<bool(const RunSettings&)> check;
        const char* what;
    };
    // Some values are computed. "-every:" counts minutes and stores at least 60 seconds: 2 gives
    // 120, and 99999999 would be 5999999940, so it is held at 2147483647. "-severy:" counts
    // seconds, where 0 stays 0 but -5 becomes 60. "-first:" adds its count to the first message: 5
    // and 3 give 8, and 10 alone gives 11, counted from 1. Word order matters for pairs such as
    // "-rm" and "-unrm". In the last case "-TO:x" is ignored because option names are matched with
    // their case.
    const std::vector<Case> cases = {
        {{"-to:a@x", "-to:b@y"}, [](auto& s) { return s.to == "a@x,b@y"; }, "-to: accumulates"},
        {{"-cc:a", "-cc:\"b\""}, [](auto& s) { return s.cc == "a,b"; }, "-cc: unquotes each"},
        {{"-s:\"Hello there\""}, [](auto& s) { return s.subject == "Hello there"; }, "quoted subject"},
        {{"-s:a\\nb"}, [](auto& s) { return s.subject == "a\\nb"; }, "-s: keeps backslashes"},
        {{"-hdr:X-A: 1\\r\\nX-B: 2"}, [](auto& s) { return s.extraHeaders == "X-A: 1\r\nX-B: 2"; }, "-hdr: escapes"},
        {{"-header:top\\n"}, [](auto& s) { return s.bodyHeader == "top\n"; }, "-header: escapes"},
        {{"-every:0"}, [](auto& s) { return s.repeatSeconds == 60; }, "-every:0"},
        {{"-every:2"}, [](auto& s) { return s.repeatSeconds == 120; }, "-every:2"},
        {{"-every:99999999"}, [](auto& s) { return s.repeatSeconds == 2147483647; }, "-every: clamps"},
        {{"-severy:-5"}, [](auto& s) { return s.repeatSeconds == 60; }, "-severy: negative"},
        {{"-severy:0"}, [](auto& s) { return s.repeatSeconds == 0; }, "-severy:0"},
        {{"-first:10"}, [](auto& s) { return s.lastMessage == 11; }, "-first: alone"},
        {{"-msg:5", "-first:3"}, [](auto& s) { return s.firstMessage == 5 && s.lastMessage == 8; }, "-msg then -first"},
        {{"-msg:5"}, [](auto& s) { return s.messageText == "5" && s.firstMessage == 5 && s.lastMessage == 5; }, "-msg:5"},
        {{"-msg:Hi\\nthere"}, [](auto& s) { return s.messageText == "Hi\nthere" && s.firstMessage == 0; }, "-msg text"},
        {{"-nospat:*@spam.*"}, [](auto& s) { return s.senderPattern == "*@spam.*" && s.senderPatternExcludes == 1; }, "-nospat:"},
        {{"-pat:x", "-nopat:y"}, [](auto& s) { return s.pattern == "y" && s.patternExcludes == 1; }, "-nopat: last wins"},
        {{"-user:\"bob\"", "-pass:\"pw\""}, [](auto& s) { return s.user == "\"bob\"" && s.password == "\"pw\""; }, "-user: as given"},
        {{"-sort:DATE"}, [](auto& s) { return s.sortCriteria.empty(); }, "-sort: outside IMAP mode"},
        {{"-sort:DATE", "-imap", "-mbox:Sent"}, [](auto& s) { return s.imapMode == 1 && s.sortCriteria == "DATE" && s.mailboxName == "Sent"; }, "-imap anywhere"},
        {{"-move:Archive"}, [](auto& s) { return s.moveTo.empty() && s.quiet == 0; }, "-move: ignored outside IMAP"},
        {{"-imap", "-move:Archive"}, [](auto& s) { return s.moveTo == "Archive" && s.quiet == 1 && s.brief == 1; }, "-move: in IMAP"},
        {{"-host:mail.example", "-port:2525"}, [](auto& s) { return s.smtpHost == "mail.example" && s.dnsHost == "mail.example" && s.imapHost == "mail.example" && s.nntpPort == "2525" && s.pop3Port == "2525"; }, "-host: and -port:"},
        {{"-ssl"}, [](auto& s) { return s.pop3Port == "995" && s.imapPort == "993" && s.smtpPort == "465" && s.nntpPort == "563" && s.implicitTls && !s.startTls; }, "-ssl"},
        // "-port:" is taken by the first pass, so it wins wherever it stands.
        {{"-ssl", "-port:2465"}, [](auto& s) { return s.smtpPort == "2465" && s.pop3Port == "2465" && s.implicitTls; }, "-ssl keeps -port:"},
        {{"-tls"}, [](auto& s) { return s.startTls && !s.implicitTls && s.smtpPort == "25"; }, "-tls"},
        {{"-cafile:\"ca.pem\"", "-fingerprint:AB:CD", "-insecure", "-sasl:plain", "-token:@\"t k\""}, [](auto& s) {
             // The value starts after the first colon, so the fingerprint keeps its own. The file
             // name loses its quotes, but the token keeps its quotes and the @ as given.
             return s.caFile == "ca.pem" && s.fingerprint == "AB:CD" && s.insecure && s.saslMechanism == "plain" && s.token == "@\"t k\""; }, "TLS and login options"},
        {{"-probe:\"u@d\"", "-host:ns"}, [](auto& s) { return s.to == "\"u@d\"" && s.from == "\"u@d\"" && s.probe && s.mxMode && s.noMessage && s.dnsHost == "ns"; }, "-probe: raw, dnsHost from first pass"},
        {{"-relay:smtp.x"}, [](auto& s) { return s.relayHost == "smtp.x" && s.headersFromText && s.raw; }, "-relay:"},
        {{"-relay"}, [](auto& s) { return s.relayHost == "localhost"; }, "-relay"},
        {{"-8", "-qp:2"}, [](auto& s) { return s.qpLevel == 2 && s.eightBit == 0; }, "-qp clears -8"},
        {{"-8", "-qp:0"}, [](auto& s) { return s.qpLevel == 0 && s.eightBit == 1; }, "-qp:0 keeps -8"},
        {{"-uue"}, [](auto& s) { return s.uue && s.binary; }, "-uue"},
        {{"-br", "-raw"}, [](auto& s) { return s.raw && !s.brief; }, "-raw clears -br"},
        {{"-rm", "-unrm"}, [](auto& s) { return s.deleteRequested && s.undelete; }, "-unrm"},
        {{"-unrm", "-rm"}, [](auto& s) { return s.deleteRequested && !s.undelete; }, "-rm"},
        {{"-notify"}, [](auto& s) { return s.dsn && s.mdn; }, "-notify"},
        {{"-low"}, [](auto& s) { return static_cast<int>(s.priority) == 2; }, "-low"},
        {{"-noatt"}, [](auto& s) { return s.saveAttachments == 0 && s.extract == 1; }, "-noatt"},
        {{"-extract:/tmp/x"}, [](auto& s) { return s.extractDir == "/tmp/x" && s.extract; }, "-extract:"},
        {{"-list"}, [](auto& s) { return s.folderPattern == "%" && s.quiet && s.brief; }, "-list"},
        {{"-alt:alt.txt"}, [](auto& s) { return s.altFile == "alt.txt" && s.alternative; }, "-alt:"},
        {{"-idle"}, [](auto& s) { return s.idleSeconds == 2147483647; }, "-idle"},
        {{"-v"}, [](auto& s) { return s.verbose == 1; }, "-v"},
        {{"-v:3"}, [](auto& s) { return s.verbose == 3; }, "-v:3"},
        {{"-connect:isp"}, [](auto& s) { return s.connectString == "isp" && s.configFile; }, "-connect:"},
        {{"-config"}, [](auto& s) { return s.configFile == 1; }, "-config"},
        {{"-mail"}, [](auto& s) { return !s.user.empty() && s.user == s.password && s.preauth == 1 && s.mailbox == MailboxKind::File; }, "-mail"},
        {{"-news"}, [](auto& s) { return s.newsMode && s.sender == SenderKind::Nntp; }, "-news"},
        {{"-html", "-import"}, [](auto& s) { return s.html && s.importMode; }, "-html -import"},
        {{"-tolist:t.txt", "-cclist:c.txt", "-bcclist:b.txt"}, [](auto& s) { return s.toListFile == "t.txt" && s.ccListFile == "c.txt" && s.bccListFile == "b.txt"; }, "list files"},
        {{"-encode:base64", "-wrap:0"}, [](auto& s) { return s.encodeBase64 && s.noop && s.wrap == 0; }, "-encode:base64"},
        {{"-decode:uue"}, [](auto& s) { return s.noop && !s.decodeBase64; }, "-decode:uue"},
        {{"-listserv:list@x"}, [](auto& s) { return s.listAddress == "list@x" && s.continueOnError && s.extract; }, "-listserv:"},
        {{"-cnt:3", "-limit:50", "-retries:2", "-level:4"}, [](auto& s) { return s.copies == 3 && s.recipientLimit == 50 && s.retries == 2 && s.connectLevel == 4; }, "numbers"},
        {{"-meter:\"/tmp/m\"", "-meter:/tmp/n"}, [](auto& s) { return s.meterFile == "/tmp/n"; }, "last -meter wins"},
        {{"-firewall:\"fw\""}, [](auto& s) { return s.firewall == "fw"; }, "-firewall:"},
        {{"-ldapcc", "-bogus", "-to", "-TO:x", "-s"}, [](auto& s) { return s.to.empty() && s.subject == "no subject"; }, "ignored words"},
    };
    // Parsing and checking happen in one expression, before the next round refills the shared
    // record.
    for (const auto& c : cases) EXPECT_TRUE(c.check(parse(c.words))) << c.what;
}

// The line shows the argument as it was typed, quotes included, while the filter field gets it
// unquoted. The capture has to begin before parse(), since the line is written during parsing.
TEST(ParseOptions, CounterWritesItsLine) {
    testing::internal::CaptureStdout();
    RunSettings& s = parse({"-counter:\"n\""});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Testing counter: \"n\"\n");
    EXPECT_EQ(s.filter, "n");
}

// A value of 100000 characters must arrive whole, neither cut nor refused.
TEST(ParseOptions, HugeArgumentIsHandled) {
    std::string big = "-s:" + std::string(100000, 'x');
    EXPECT_EQ(parse({big}).subject.length(), 100000u);
}

TEST(ResetSettings, DefaultsAndCurrentObjectsKept) {
    // The record is filled first so that the reset has something to undo: a recipient, and a
    // sender kind that must survive.
    RunSettings& s = parse({"-to:x", "-news"});
    resetSettings(s);
    EXPECT_EQ(s.to, "");
    EXPECT_EQ(s.smtpHost, "localhost");
    EXPECT_EQ(s.smtpPort, "25");
    EXPECT_EQ(s.subject, "no subject");
    EXPECT_EQ(s.mimeType, "text/plain");
    EXPECT_EQ(s.charset, "iso-8859-1");
    EXPECT_EQ(s.mailboxName, "INBOX");
    EXPECT_EQ(s.scriptUrl, "/cgi-bin/zelkor.exe");
    EXPECT_EQ(s.qpLevel, 1);
    EXPECT_EQ(s.bufferSize, 4096);
    // The largest int serves as no upper end of the message range.
    EXPECT_EQ(s.lastMessage, 2147483647);
    EXPECT_EQ(s.mxPreference, -1);
    EXPECT_EQ(s.wrap, 72);
    EXPECT_EQ(s.saveAttachments, 1);
    EXPECT_EQ(s.sender, SenderKind::Nntp);  // left for the entry to set at the start of a cycle
}

// A user name alone means receiving, but a sender address or an upload such as "-import" turns the
// choice back to sending. A certificate is enough to receive without a user. "-mail" also
// receives; parsing fills in the user name for it.
TEST(ChooseDriver, FromUserCertificateAndUploads) {
    struct Case { std::vector<std::string> words; Driver expected; };
    const Case cases[] = {
        {{}, Driver::Send},
        {{"-user:bob"}, Driver::Receive},
        {{"-user:bob", "-from:me@x"}, Driver::Send},
        {{"-cert:c.pem"}, Driver::Receive},
        {{"-mail"}, Driver::Receive},
        {{"-user:bob", "-import"}, Driver::Send},
    };
    // The words are printed on a failure because the expected driver alone would not identify the
    // case.
    for (const auto& c : cases) EXPECT_EQ(chooseDriver(parse(c.words)), c.expected) << testing::PrintToString(c.words);
}
