/*
 * Feeds encoded request strings to the option parser and checks the settings it fills, the reply
 * headers it prints and its messages on standard error. For each request run() resets the
 * settings, writes a config file if one is given, captures both streams and returns the lot in one
 * record for the test to inspect. ZELKOR_PATH and the SMTP object's attachments outlive a single
 * request, so the fixture sets the one up and clears both after each test. Separate tests cover
 * percent decoding and the splitting of QUERY_STRING into words.
 */
#include "cgi_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "metered_senders.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/sender.h"
#include "support/temp_folder.h"
#include "web/url_decode.h"

namespace {

// One request's options over a private work folder (ZELKOR_PATH) and, when given, a zelkor.txt;
// the record, what went to standard output and what to standard error.
struct Request {
    RunSettings s;
    bool ok = false;
    std::string out;
    std::string err;
};

class CgiOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(folder.ok());
        ::setenv("ZELKOR_PATH", folder.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZELKOR_PATH");
        // The attachments sit in an object outside the fixture; left there, they would upset the
        // count that AttachmentInTheWorkFolder expects.
        smtpObject().ClearAttachments(false);
    }

    // A config file stays in the folder for later calls within the same test, since an empty
    // config writes nothing and removes nothing. The argument pointers refer to words, which is
    // the function's own copy and lives until it returns.
    Request run(std::vector<std::string> words, const std::string& config = "") {
        Request r;
        resetSettings(r.s);
        if (!config.empty()) folder.write("zelkor.txt", config);
        std::vector<const char*> args{"zelkor"};
        for (const auto& w : words) args.push_back(w.c_str());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The config path is passed even when no such file was written, which is how the tests
        // without a config run.
        r.ok = parseCgiOptions(r.s, args, Str(folder.file("zelkor.txt")));
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string work(const std::string& name) const { return folder.path() + "/" + name; }

    // Googletest builds a new fixture for each test, so no config or attachment file carries over
    // from another.
    testsupport::TempFolder folder;
};

// The headers every reply ends its first lines with.
const std::string kPolicy =
    "Content-Security-Policy: default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\nReferrer-Policy: same-origin\r\n";

}  // namespace

TEST(UrlDecode, EscapesPlusAndShortOrBadEscapes) {
    // An escape takes two characters once its first is a hex digit: "%4g" becomes the single byte
    // 4 and the g is gone. If the first is not a hex digit the percent sign stays and reading goes
    // on behind it, so "%%41" gives "%A".
    const std::pair<const char*, const char*> cases[] = {
        {"a%40b", "a@b"}, {"Hello+World", "Hello World"}, {"%4g", "\x04"}, {"%41%42", "AB"},
        {"100%", "100%"}, {"%", "%"}, {"%4", "\x04"}, {"%g1", "%g1"}, {"%%41", "%A"},
        {"%2B", "+"}, {"", ""}, {"%0d%0A", "\r\n"}, {"fetch+index", "fetch index"},
        {"get%20a.txt", "get a.txt"}, {"%41%42C", "ABC"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(urlDecode(in), out) << in;
    // The decoded NUL counts as a character: the result is NUL and x, length 2.
    EXPECT_EQ(urlDecode(Str("%00x", 4)).length(), 2u);
}

TEST_F(CgiOptions, NotACgiRequestChangesNothing) {
    Request r = run({"-to:a@b"});
    // True means that the program may carry on, not that a request was found.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.s.cgiMode, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(CgiOptions, HeaderLines) {
    Request plain = run({"-cgi&-to=a%40b&-s=Hello+World"});
    EXPECT_EQ(plain.out, "Content-Type: text/html\r\nPragma: no-cache\r\n" + kPolicy);
    Request html = run({"-cgi&-html"});
    EXPECT_EQ(html.out, "Content-Type: text/html\r\n" + kPolicy);
    Request redirect = run({"-cgi&-redirect:%2Fmail%2F&-html"});
    EXPECT_EQ(redirect.out, "Location: /mail/\r\nContent-Type: text/html\r\n" + kPolicy);
    // A redirect that tries to add a header line of its own loses its line break.
    Request split = run({"-cgi&-redirect:%2Fa%0D%0ASet-Cookie:x&-html"});
    // Searches for the line break together with the name, because the name alone may remain as
    // harmless text within the Location value.
    EXPECT_EQ(split.out.find("\r\nSet-Cookie"), std::string::npos) << split.out;
}

TEST_F(CgiOptions, OptionTable) {
    struct Case {
        std::vector<std::string> words;
        std::function<void(const Request&)> check;
    };
    // File options are expected with the work folder in front, joined by the system's separator.
    const std::string w = folder.path() + kPathSeparator;
    const Case cases[] = {
        {{"-cgi&-to=a%40b&-s=Hello+World"}, [](const Request& r) {
             EXPECT_EQ(r.s.to, "a@b"); EXPECT_EQ(r.s.subject, "Hello World"); EXPECT_EQ(r.s.cgiMode, 1); }},
        // Split by the server at '+': joined again with '+'.
        {{"-cgi&-s=Hello", "World"}, [](const Request& r) { EXPECT_EQ(r.s.subject, "Hello World"); }},
        {{"-CGI&-s=x"}, [](const Request& r) { EXPECT_EQ(r.s.cgiMode, 0); }},
        {{"-cgi&-s:re-send"}, [](const Request& r) { EXPECT_EQ(r.s.subject, ""); }},
        {{"-cgi&-user -pass:x"}, [](const Request& r) { EXPECT_EQ(r.s.user, "-pass:x"); EXPECT_EQ(r.s.password, "x"); }},
        {{"-cgi&-to:a&-to:b"}, [](const Request& r) { EXPECT_EQ(r.s.to, "a,b"); }},
        // Each "-to" decodes the whole list again: the first one's text twice.
        {{"-cgi&-to:%2522x&-to:y"}, [](const Request& r) { EXPECT_EQ(r.s.to, "\"x,y"); }},
        {{"-cgi&-tolist:names.txt"}, [w](const Request& r) {
             // The option -tolist begins with the letters of -to; the empty recipient shows that
             // it was not taken for the shorter one.
             EXPECT_EQ(r.s.toListFile, w + "names.txt"); EXPECT_EQ(r.s.to, ""); }},
        {{"-cgi&-cc:\"Ann\"x&-bcc:b%40c"}, [](const Request& r) { EXPECT_EQ(r.s.cc, "Ann"); EXPECT_EQ(r.s.bcc, "b@c"); }},
        {{"-cgi&-host:mail.example&-mbox:Sent%20Items"}, [](const Request& r) {
             // One -host fills the host of all three protocols.
             EXPECT_EQ(r.s.smtpHost, "mail.example"); EXPECT_EQ(r.s.pop3Host, "mail.example");
             EXPECT_EQ(r.s.imapHost, "mail.example"); EXPECT_EQ(r.s.mailboxName, "Sent Items"); }},
        {{"-cgi&-msg:12&-br&-rm"}, [](const Request& r) {
             // A single number makes a range of one message, 12 to 12.
             EXPECT_EQ(r.s.firstMessage, 12); EXPECT_EQ(r.s.lastMessage, 12); EXPECT_EQ(r.s.brief, 1);
             EXPECT_EQ(r.s.deleteRequested, 1); EXPECT_EQ(r.s.undelete, 0); }},
        {{"-cgi&-msg:x&-unrm"}, [](const Request& r) { EXPECT_EQ(r.s.firstMessage, 0); EXPECT_EQ(r.s.undelete, 1); }},
        {{"-cgi&-bufsiz:0&-qp:0"}, [](const Request& r) {
             // Zero is replaced by 1024 for the buffer size, but kept as a valid level for -qp.
             EXPECT_EQ(r.s.bufferSize, 1024); EXPECT_EQ(r.s.qpLevel, 0); }},
        {{"-cgi&-alt&-auth&-imap&-html"}, [](const Request& r) {
             EXPECT_EQ(r.s.alternative, 1); EXPECT_EQ(r.s.auth, 1); EXPECT_EQ(r.s.imapMode, 1);
             // Choosing IMAP leaves the sender at SMTP; -news, in a later row, changes it to NNTP.
             EXPECT_EQ(r.s.sender, SenderKind::Smtp); }},
        {{"-cgi&-file:page.html"}, [w](const Request& r) { EXPECT_EQ(r.s.messageFile, w + "page.html"); }},
        {{"-cgi&-file:a&-post"}, [](const Request& r) { EXPECT_EQ(r.s.messageFile, ""); EXPECT_EQ(r.s.post, 1); }},
        {{"-cgi&-upload&-reply&-forward&-logout&-unique&-extract&-t&-news"}, [](const Request& r) {
             EXPECT_EQ(r.s.upload, 1); EXPECT_EQ(r.s.reply, 1); EXPECT_EQ(r.s.forward, 1);
             EXPECT_EQ(r.s.logout, 1); EXPECT_EQ(r.s.unique, 1); EXPECT_EQ(r.s.extract, 1);
             EXPECT_EQ(r.s.headersFromText, 1); EXPECT_EQ(r.s.newsMode, 1); EXPECT_EQ(r.s.sender, SenderKind::Nntp); }},
        {{"-cgi&-purge"}, [](const Request& r) { EXPECT_EQ(r.s.purge, 1); }},
        {{"-cgi&-from:%22Ann%22+x&-sort:DATE&-search:FROM+x"}, [](const Request& r) {
             // Encoded quotes are ordinary text and stay in the value, unlike the literal ones in
             // the -cc row above, which delimit it: there "Ann"x gives Ann, and the x is dropped.
             EXPECT_EQ(r.s.from, "\"Ann\" x"); EXPECT_EQ(r.s.sortCriteria, "DATE"); EXPECT_EQ(r.s.searchCriteria, "FROM x"); }},
        // &amp; as a page may write it is the separator.
        {{"-cgi&amp;-s:x&amp;-br"}, [](const Request& r) { EXPECT_EQ(r.s.subject, "x"); EXPECT_EQ(r.s.brief, 1); }},
    };
    for (const Case& c : cases) {
        Request r = run(c.words);
        SCOPED_TRACE(c.words[0]);
        EXPECT_TRUE(r.ok);
        c.check(r);
    }
}

TEST_F(CgiOptions, PathIndirectionStopsWithoutHeaders) {
    // The escaped dots and backslash show that the check sees the decoded value, and "x..y" that
    // two dots are refused even inside a name.
    for (const char* word : {"-cgi&-a:..%5Cwin.ini", "-cgi&-tolist:x..y", "-cgi&-file:%2E%2E/etc/passwd",
                             "-cgi&-bcclist:../b"}) {
        Request r = run({word});
        EXPECT_FALSE(r.ok) << word;
        EXPECT_EQ(r.err, "Attempted path indirection\n") << word;
        EXPECT_EQ(r.out, "") << word;
    }
}

TEST_F(CgiOptions, UnknownOptionsAndTemplatesWithoutConfig) {
    Request r = run({"-cgi&-title&-bogus:1&-html"});
    // Without a config file -title is as unknown as -bogus. The message names the option without
    // its value, and these lines come before the headers.
    EXPECT_EQ(r.out, "NOT MATCHED: -title\nNOT MATCHED: -bogus\nContent-Type: text/html\r\n" + kPolicy);
    // Behind a web server the lines go to its log instead, so that the reply's header stays whole.
    ::setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
    Request served = run({"-cgi&-title&-html"});
    ::unsetenv("GATEWAY_INTERFACE");
    EXPECT_EQ(served.err, "NOT MATCHED: -title\n");
    EXPECT_EQ(served.out, "Content-Type: text/html\r\n" + kPolicy);
}

TEST_F(CgiOptions, AttachmentInTheWorkFolder) {
    folder.write("a.txt", "x");
    Request r = run({"-cgi&-attach:a.txt&-a:missing.txt"});
    EXPECT_TRUE(r.ok);
    // The missing file is neither counted nor a reason for the request to fail.
    ASSERT_EQ(smtpObject().AttachmentCount(), 1);
}

TEST_F(CgiOptions, FileDelivery) {
    Request pdf = run({"-cgi&-get:report.PDF"});
    EXPECT_EQ(pdf.s.get, 1);
    // The name stays as given, whereas -file puts the work folder in front of it.
    EXPECT_EQ(pdf.s.messageFile, "report.PDF");
    EXPECT_EQ(pdf.out,
              "Content-Disposition: attachment; filename=\"report.PDF\"\nPragma: no-cache\n"
              "Content-Location: /report.PDF\nContent-Type: application/octet-stream; name=\"report.PDF\"\r\n"
              "Pragma: no-cache\r\n" + kPolicy);
    Request page = run({"-cgi&-get:page.html"});
    EXPECT_NE(page.out.find("inline; filename=\"page.html\""), std::string::npos);
    EXPECT_NE(page.out.find("Content-Type: text/html; name=\"page.html\"\r\n"), std::string::npos);
    // A name without an extension falls back to the general binary type.
    Request noDot = run({"-cgi&-get:README"});
    EXPECT_NE(noDot.out.find("application/octet-stream"), std::string::npos);
}

TEST_F(CgiOptions, KeywordsAndTemplatesOfTheConfigFile) {
    ::setenv("ZELKOR_PATH", "/from/env", 1);
    Request r = run({"-cgi&-config&-html"},
                    "ZELKOR_PATH " + folder.path() + "/w\nMIME text/plain\nCHARSET \"utf-8\"\nTITLE Mail\n"
                    "FONT <font face=x>\nBGCOLOR #eeeeee\nTRAILER bye\nHEADER \"<b>a\\tb</b>\"\n");
    // The config's ZELKOR_PATH wins over the environment's "/from/env".
    EXPECT_EQ(r.s.workDirectory, folder.path() + "/w");
    EXPECT_EQ(r.s.mimeType, "text/plain");
    // The quotes around a config value are not part of it.
    EXPECT_EQ(r.s.charset, "utf-8");
    EXPECT_EQ(r.s.configFile, 1);
    EXPECT_EQ(r.s.pageTitle, "Mail");
    EXPECT_EQ(r.s.bodyHeader, "<b>a\tb</b>");  // HEADER after TITLE: the later line wins
    EXPECT_EQ(r.s.fontTag, "<font face=x>");
    // The bare colour is stored as a whole attribute with its leading space, while the font tag
    // above is kept as written.
    EXPECT_EQ(r.s.bgcolorAttr, " bgcolor=\"#eeeeee\"");
    EXPECT_EQ(r.s.bodyTrailer, "bye");
}

TEST_F(CgiOptions, DefaultWorkFolderIsPrivate) {
    ::unsetenv("ZELKOR_PATH");
    Request r = run({"-cgi&-html"});
#ifdef _WIN32
    EXPECT_EQ(r.s.workDirectory, "c:\\temp");  // the system's own work folder there
#else
    EXPECT_NE(r.s.workDirectory.view().find("/zelkor-"), std::string_view::npos);
    // Position 0 would mean that the path begins with "c:"; not being found at all passes too.
    EXPECT_NE(r.s.workDirectory.view().find("c:"), 0u);
#endif
}

TEST(CgiArguments, QueryStringSplitAtPlus) {
    ::setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
    ::setenv("QUERY_STRING", "-cgi&-s:a+b&-html", 1);
    // Only '+' splits, so the '&' signs stay inside the words. The subject "a+b" is thus cut in
    // two, and the parser joins such words again, as the "Hello", "World" row of OptionTable
    // shows.
    EXPECT_EQ(cgiArguments("zelkor"), (std::vector<std::string>{"zelkor", "-cgi&-s:a", "b&-html"}));
    ::setenv("QUERY_STRING", "", 1);
    // An empty query gives no words at all, not even the program's name.
    EXPECT_TRUE(cgiArguments("zelkor").empty());
    ::unsetenv("GATEWAY_INTERFACE");
    ::setenv("QUERY_STRING", "-cgi", 1);
    // Without GATEWAY_INTERFACE the query string is ignored, although it begins with -cgi.
    EXPECT_TRUE(cgiArguments("zelkor").empty());
    ::unsetenv("QUERY_STRING");
}
