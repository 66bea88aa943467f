/*
 * Checks the pieces of HTML that the web pages are put together from: escaping and quoting, the
 * state carried in links and hidden fields, the top bar and footer, and the reply and forward
 * forms. The page and form writers print to stdout, so their output is captured and searched for
 * fragments instead of being compared whole. RunSettings is the common input; tests change its
 * members between two calls to see what the output gains or loses. Environment variables set here
 * are unset again, as they would otherwise reach later tests in the same process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "interface_strings.h"
#include "receive/pop3_client.h"
#include "receive/receive_run.h"
#include "run_settings.h"
#include "web/html_escape.h"
#include "web/page_frame.h"
#include "web/page_links.h"
#include "web/reply_form.h"

namespace {

// Redirects the stdout of the whole process while write runs. GoogleTest allows one such capture
// at a time, so a callback must not call captured itself.
std::string captured(const std::function<void()>& write) {
    testing::internal::CaptureStdout();
    write();
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(PageText, EscapeAndQuote) {
    EXPECT_EQ(htmlEscape("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(htmlEscape(""), "");
    EXPECT_EQ(quoteText(""), "");
    // The empty rest after the final line feed is quoted as a line too, so two lines of text give
    // three prefixes, whereas an empty text gives none.
    EXPECT_EQ(quoteText("a\nb\n"), "&gt; a\n&gt; b\n&gt; ");
}

TEST(PageLinks, StateCredentialsAndAddresses) {
    RunSettings s;
    s.pop3Host = "pop.example";
    s.imapHost = "imap.example";
    s.user = "jean-luc";
    s.password = "p&w d";
    // Outside IMAP mode the POP3 host is the one in the link; imapHost takes its place once
    // imapMode is set below.
    EXPECT_EQ(stateOptions(s), "-host:pop.example");
    // The same password needs two encodings: percent escapes in a link, where a raw ampersand
    // would start the next option, and HTML escapes in a hidden field. The hyphen in the user name
    // is escaped as well, since a hyphen opens an option in these links.
    EXPECT_EQ(linkCredentials(s), "&-user:jean%2Dluc&-pass:p%26w+d");
    EXPECT_EQ(formCredentials(s), "&-post");
    EXPECT_EQ(hiddenFields(s), "<input type=hidden name=zelkor_user value=\"jean-luc\">"
                               "<input type=hidden name=zelkor_pass value=\"p&amp;w d\">");
    s.imapMode = 1;
    s.configFile = 1;
    s.mailboxName = "Sent Items";
    // With auth set, links carry only the -auth option and the hidden fields are empty, so neither
    // user name nor password is written into the page.
    s.auth = 1;
    EXPECT_EQ(stateOptions(s), "-host:imap.example&-config&-imap&-mbox:Sent+Items");
    EXPECT_EQ(linkCredentials(s), "&-auth");
    EXPECT_EQ(hiddenFields(s), "");
    struct Case {
        const char* port;
        const char* base;
    };
    ::setenv("SERVER_NAME", "mail.example", 1);
    // The port decides the scheme: 443 gives https and every other row http. The two default ports
    // are left out of the address, 8080 is appended, and a missing port is treated like 80.
    for (const Case& c : {Case{"443", "https://mail.example"}, Case{"80", "http://mail.example"},
                          Case{"8080", "http://mail.example:8080"}, Case{nullptr, "http://mail.example"}}) {
        if (c.port) ::setenv("SERVER_PORT", c.port, 1); else ::unsetenv("SERVER_PORT");
        EXPECT_EQ(absoluteBase(), c.base);
    }
    ::unsetenv("SERVER_NAME");
    ::unsetenv("SERVER_PORT");
}

TEST(PageFrame, TopBarPurgeOnlyWithAuthAndFooter) {
    RunSettings s;
    s.user = "ann";
    s.password = "pw";
    s.mailDomain = "example.org";
    s.brief = 1;
    const std::string form = captured([&] { writePageHead(s, "Thu Dec 24 10:00:00 2026"); });
    EXPECT_TRUE(has(form, "<meta http-equiv=\"pragma\" content=\"no-cache\"><title>ZELKOR Web Mail</title>"));
    EXPECT_TRUE(has(form, "<th align=left halign=left>ann@example.org</th>"));
    EXPECT_TRUE(has(form, "&-post&-purge&-br&-html\"><th align=center halign=center valign=bottom><input type=hidden"));
    // The opening of the purge form is written even without auth, but the button is not; it
    // appears once auth is set.
    EXPECT_FALSE(has(form, "value=\"Purge\""));
    EXPECT_TRUE(has(form, "-host:localhost&-to:ann@example.org&-post&-msg:0&-reply&-html"));
    s.auth = 1;
    // The page after a delete request reloads itself after one second, and the address it reloads
    // has no delete option, so the reload does not repeat the request.
    s.deleteRequested = 1;
    const std::string auth = captured([&] { writePageHead(s, "now"); });
    EXPECT_TRUE(has(auth, "value=\"Purge\""));
    EXPECT_TRUE(has(auth, "<meta http-equiv=\"refresh\" content=\"1;url=/cgi-bin/zelkor.exe/?-cgi:-host:localhost&-auth&-html&-br\">"));
    // Searching for the bare password covers links, hidden fields and the refresh address at once.
    EXPECT_FALSE(has(auth, "pw"));
    s.bodyTrailer = "<i>bye</i>";
    const std::string footer = captured([&] { writePageFooter(s); });
    EXPECT_TRUE(has(footer, "Version: " + buildDate().str() + "</th>"));
    EXPECT_TRUE(has(footer, "<br><i>bye</i><br></body></html>\n"));
    // Eleven characters is the length of a date in the form Mmm dd yyyy, as __DATE__ gives it.
    EXPECT_EQ(buildDate().length(), 11u);
}

TEST(ReplyForm, SubjectAttributionUploadAndOldBrowsers) {
    RunSettings s;
    s.user = "ann";
    s.password = "pw";
    Pop3Client box;
    ReceiveRun run(s, box, "h", "110");
    MessageHeaders h;
    h.subject = "Re: hello";
    h.replyAddress = "bob@example.org";
    h.to = "ann@example.org";
    // A closing textarea tag in the quoted message would end the edit field early and leave the
    // rest to be parsed as markup, so the form must show it escaped.
    run.quotedText = "line </textarea><script>\n";
    ::unsetenv("HTTP_USER_AGENT");
    const std::string reply = captured([&] { writeReplyForm(run, 1, h); });
    EXPECT_TRUE(has(reply, "value=\"Re: hello\""));  // the prefix test ignores case
    EXPECT_TRUE(has(reply, "<textarea nowrap name=zelkor_data cols=72 rows=10>bob@example.org Wrote:: \n"
                           "&gt; line &lt;/textarea&gt;&lt;script&gt;\n&gt; \n</textarea>"));
    EXPECT_TRUE(has(reply, "&-upload&-reply&-post&-rm'>"));
    EXPECT_TRUE(has(reply, "<input type=file name=filename>"));
    EXPECT_FALSE(has(reply, "zelkor_news"));
    h.subject = "hello";
    EXPECT_TRUE(has(captured([&] { writeReplyForm(run, 1, h); }), "value=\"RE: hello\""));
    // Without a subject the line naming the sender is left out, and the text area is opened with
    // wrap instead of nowrap.
    h.subject = "";
    const std::string bare = captured([&] { writeReplyForm(run, 1, h); });
    EXPECT_TRUE(has(bare, "<textarea wrap name=zelkor_data cols=72 rows=10>&gt; line"));
    // Both spellings of the browser name are recognised, each with its own version, and for these
    // agents the form drops the upload option and the file input together. MSIE 4.01 and a request
    // without any agent get both.
    for (const char* agent : {"Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)", "Microsoft Internet Explorer/4.40"}) {
        ::setenv("HTTP_USER_AGENT", agent, 1);
        const std::string old = captured([&] { writeReplyForm(run, 1, h); });
        EXPECT_FALSE(has(old, "-upload")) << agent;
        EXPECT_FALSE(has(old, "type=file")) << agent;
    }
    ::setenv("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)", 1);
    EXPECT_TRUE(has(captured([&] { writeReplyForm(run, 1, h); }), "&-upload"));
    ::unsetenv("HTTP_USER_AGENT");
    h.subject = "s";
    // A forward starts with an empty recipient, since the sender of the original is not the one to
    // write to, and it has the zelkor_news field that the reply lacks.
    const std::string forward = captured([&] { writeForwardForm(run, h); });
    EXPECT_TRUE(has(forward, "value=\"Fwd: s\""));
    EXPECT_TRUE(has(forward, "&-forward&-post&-rm'>"));
    EXPECT_TRUE(has(forward, "name=zelkor_to value=\"\""));
    EXPECT_TRUE(has(forward, "zelkor_news"));
}
