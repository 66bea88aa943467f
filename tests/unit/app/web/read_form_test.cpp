/*
 * Covers how a web request becomes settings and whether it may act: reading a form, applying
 * multipart fields, Basic log-in, folder names for users, and the guard in front of sending and
 * changing. A request reaches this code as CGI environment variables plus a body read from memory.
 * The tests that depend on those variables set what a row needs, unset what it lacks, because an
 * absent header is not the same input as an empty one, and clear them at the end. Refusals are
 * printed to stdout, which is captured to keep or check them.
 */
#include "web/read_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "run_settings.h"
#include "web/http_auth.h"
#include "web/request_guard.h"
#include "web/user_directory.h"
#include "support/temp_folder.h"

namespace {
// The message text starts out empty, so what a test finds in it afterwards was added by the body
// alone.
RunSettings urlForm(const std::string& body) {
    RunSettings s;
    s.messageText = "";
    TextFormInput input(body);
    readUrlEncodedForm(s, input, static_cast<long long>(body.size()));
    return s;
}
}  // namespace

TEST(UrlEncodedForm, FieldsAndTheMessageText) {
    RunSettings a = urlForm("zelkor_to=joe%2Csue&zelkor_subject=Hi+there&note=x");
    EXPECT_EQ(a.to, "joe,sue");
    EXPECT_EQ(a.subject, "Hi there");
    // A field with an unknown name goes into the message text as name=value. It gets a line end
    // only when an ampersand follows, so the same note=x comes out bare here and with CR LF in the
    // next case, where it stands first.
    EXPECT_EQ(a.messageText, "note=x");
    RunSettings b = urlForm("note=x&zelkor_subject=Hi");
    EXPECT_EQ(b.messageText, "note=x\r\n");
    EXPECT_EQ(b.subject, "Hi");
    RunSettings c = urlForm("a=1&ZELKOR_TO=x&b=2");
    EXPECT_EQ(c.to, "x");
    RunSettings d = urlForm("a=1&ZELKOR_TO=x");  // the last field's name is compared case by case
    EXPECT_EQ(d.to, "");
    EXPECT_EQ(d.messageText, "a=1\r\nZELKOR_TO=x");
    // zelkor_data adds its value without the name, and a repeated one is appended. Multipart
    // fields differ: there the newest replaces the text.
    RunSettings e = urlForm("zelkor_data=one&zelkor_data=two&");
    EXPECT_EQ(e.messageText, "one\r\ntwo\r\n");
    // Escapes are decoded after the body is split, so %26 and %3D become part of the subject
    // instead of ending it. An escape without two hex digits stays as written.
    RunSettings f = urlForm("zelkor_subject=a%26b%3D&zelkor_user=u&zelkor_pass=p%zz&");
    EXPECT_EQ(f.subject, "a&b=");
    EXPECT_EQ(f.password, "p%zz");
    // An unknown name that begins with zelkor_ is dropped, unlike note or a above, which would
    // have ended up in the message text.
    RunSettings g = urlForm("zelkor_move=Archive&zelkor_create=New&zelkor_mbox=Sent&zelkor_other=1&");
    EXPECT_EQ(g.moveTo, "Archive");
    EXPECT_EQ(g.createFolder, "New");
    EXPECT_EQ(g.mailboxName, "Sent");
    EXPECT_EQ(g.messageText, "");
    // A body shorter than its length, and bytes behind the length, are neither waited for nor read.
    RunSettings h;
    TextFormInput input("zelkor_subject=abc&zelkor_to=x");
    // The length of 18 ends right behind abc: 14 characters of name, the equals sign and three of
    // value.
    readUrlEncodedForm(h, input, 18);
    EXPECT_EQ(h.subject, "abc");
    EXPECT_EQ(h.to, "");
    RunSettings i;
    TextFormInput shortInput("zelkor_to=y");
    readUrlEncodedForm(i, shortInput, 5000);
    EXPECT_EQ(i.to, "y");
}

TEST(MultipartFields, AppliedToTheSettings) {
    RunSettings s;
    FormFields f;
    for (const char* t : {"zelkor_data=first", "zelkor_subject=S", "zelkor_data=second", "zelkor_verbose=on",
                          "zelkor_host=mail.example", "zelkor_user=ann", "zelkor_pass=pw"})
        f.Push(t);
    applyMultipartFields(s, f);
    EXPECT_EQ(s.messageText, "second");  // the newest counts, replacing the text
    EXPECT_EQ(s.subject, "S");
    EXPECT_EQ(s.verbose, 1);
    // The single host field fills both the sending and the receiving server.
    EXPECT_EQ(s.smtpHost, "mail.example");
    EXPECT_EQ(s.pop3Host, "mail.example");
    EXPECT_EQ(s.user, "ann");
}

TEST(HttpAuth, CredentialsAndStatusPages) {
    Str user, password;
    // The split is at the first colon, because a password may contain colons while a user name in
    // Basic credentials may not. Credentials without any colon are refused.
    EXPECT_TRUE(decodeBasicCredentials("YW0iInWiJeJtFMZ=", user, password));  // ann:se:cret
    EXPECT_EQ(user, "ann");
    EXPECT_EQ(password, "se:cret");
    EXPECT_FALSE(decodeBasicCredentials("bm9jb2xvbg==", user, password));  // nocolon
    struct Case {
        const char* type;
        const char* header;
        bool logout;
        const char* status;  // nullptr: the job goes on
    };
    // A scheme other than Basic gives 403, a missing header 401, and a header that does not decode
    // to a user and password 400, even with no AUTH_TYPE set. Logging out answers 401 to the same
    // credentials that the last row accepts, which makes a browser ask for them again.
    const Case cases[] = {
        {"Digest", "Digest x", false, "Status: 403 UNSUPPORTED AUTHENTICATION TYPE\r\n\r\n"},
        {"basic", nullptr, false, "Status: 401 AUTHORIZATION NEEDED\r\n\r\n"},
        {nullptr, "Basic bm9jb2xvbg==", false, "Status: 400 BAD REQUEST\r\n\r\n"},
        {"Basic", "Basic YW5uOnB3", true, "Status: 401 ACCESS DENIED\r\n\r\n"},
        {"basic", "Basic YW5uOnB3", false, nullptr},
    };
    for (const Case& c : cases) {
        if (c.type) ::setenv("AUTH_TYPE", c.type, 1); else ::unsetenv("AUTH_TYPE");
        if (c.header) ::setenv("HTTP_AUTHORIZATION", c.header, 1); else ::unsetenv("HTTP_AUTHORIZATION");
        RunSettings s;
        s.logout = c.logout;
        testing::internal::CaptureStdout();
        const bool goesOn = checkHttpAuthentication(s);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(goesOn, c.status == nullptr) << out;
        // Searching backwards from position 0 matches only at the very start, where the status
        // line has to stand: a CGI answer begins with its header lines.
        if (c.status) EXPECT_EQ(out.rfind(c.status, 0), 0u) << out;
        else EXPECT_EQ(s.user, "ann");
    }
    ::unsetenv("AUTH_TYPE");
    ::unsetenv("HTTP_AUTHORIZATION");
}

TEST(UserDirectory, NamesCleanedAndDotsRefused) {
    EXPECT_EQ(userFolderName("ann@example.test"), "ann@example.test");
    // Turning the separators into underscores is what takes the effect out of the dots: the result
    // is a single name and no longer a path.
    EXPECT_EQ(userFolderName("../../etc"), ".._.._etc");
    EXPECT_EQ(userFolderName("a b/c\\d:e"), "a_b_c_d_e");
    // These names hold no separator to replace, yet they would still mean the parent folder or the
    // folder itself, so they are refused, as is an empty name.
    EXPECT_FALSE(userFolderName(".."));
    EXPECT_FALSE(userFolderName("."));
    EXPECT_FALSE(userFolderName(""));
}

TEST(RequestGuard, OnlyPostsOfTheOwnPages) {
    struct Case {
        const char* method;
        const char* site;
        const char* origin;
        const char* referer;
        bool own;
    };
    // Sec-Fetch-Site decides first when it is present, so cross-site is refused despite a matching
    // Origin. Next comes Origin, where even the word null is final and a good Referer does not
    // help, and then Referer. The host must match as a whole, regardless of case and port: a
    // longer name that merely begins with it fails, and so does a host behind a user name and an
    // at sign. With none of the three headers the answer is no.
    const Case cases[] = {
        {"POST", "same-origin", nullptr, nullptr, true},
        {"POST", "cross-site", "http://mail.example", nullptr, false},
        {"POST", "same-site", nullptr, nullptr, false},
        {"POST", nullptr, "http://mail.example:8080", nullptr, true},
        {"POST", nullptr, "http://MAIL.example", nullptr, true},
        {"POST", nullptr, "null", "http://mail.example/x", false},
        {"POST", nullptr, "http://evil.example", nullptr, false},
        {"POST", nullptr, "http://mail.example.evil.example", nullptr, false},
        {"POST", nullptr, nullptr, "http://mail.example/cgi-bin/zelkor.exe/?-cgi", true},
        {"POST", nullptr, nullptr, "http://user@evil.example/", false},
        {"POST", nullptr, nullptr, nullptr, false},
        {"GET", "same-origin", nullptr, nullptr, false},
    };
    ::setenv("SERVER_NAME", "mail.example", 1);
    for (const Case& c : cases) {
        ::setenv("REQUEST_METHOD", c.method, 1);
        for (auto [name, value] : {std::pair{"HTTP_SEC_FETCH_SITE", c.site}, {"HTTP_ORIGIN", c.origin},
                                   {"HTTP_REFERER", c.referer}}) {
            if (value) ::setenv(name, value, 1); else ::unsetenv(name);
        }
        EXPECT_EQ(fromOwnPages(), c.own) << c.method << " " << (c.site ? c.site : "-") << " "
                                         << (c.origin ? c.origin : "-") << " " << (c.referer ? c.referer : "-");
    }
    for (const char* name : {"SERVER_NAME", "REQUEST_METHOD", "HTTP_SEC_FETCH_SITE", "HTTP_ORIGIN", "HTTP_REFERER"})
        ::unsetenv(name);
    RunSettings s;
    EXPECT_FALSE(asksForChange(s, false));
    // A move target alone makes the request a change, though the second argument is false as
    // before.
    s.moveTo = "x";
    EXPECT_TRUE(asksForChange(s, false));
}

TEST(RequestGuard, SendingWithoutLogInOnlyToTheListedRecipients) {
    testsupport::TempFolder folder;
    // Both files list a recipient, but only the first has WEB_SEND_ANONYMOUS; the last row below
    // shows that the list by itself permits nothing.
    const std::string open = folder.write("open.txt", "WEB_SEND_ANONYMOUS\nWEB_SEND_TO sales@example.org, Help <help@example.org>\n");
    const std::string closed = folder.write("closed.txt", "WEB_SEND_TO sales@example.org\n");
    ::setenv("REQUEST_METHOD", "POST", 1);
    ::setenv("HTTP_SEC_FETCH_SITE", "same-origin", 1);
    ::unsetenv("REMOTE_USER");
    struct Case {
        const std::string* config;
        const char* to;
        const char* cc;
        bool sent;
    };
    // Each address in To and Cc has to be on the list, compared without its display name and
    // regardless of case, so one stranger in Cc stops the whole message. A message with no
    // recipients is refused too, rather than passing because there is nothing to object to.
    const Case cases[] = {
        {&open, "sales@example.org", "", true},
        {&open, "Sales <SALES@example.org>", "help@example.org", true},
        {&open, "sales@example.org", "victim@example.net", false},
        {&open, "", "", false},
        {&closed, "sales@example.org", "", false},
    };
    for (const Case& c : cases) {
        RunSettings s;
        s.cgiMode = 1;
        s.to = c.to;
        s.cc = c.cc;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool allowed = guardRequest(s, true, Str(*c.config));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(allowed, c.sent) << c.to << " / " << c.cc;
    }
    // With the web server's own log-in the send goes out; a GET never does.
    ::setenv("REMOTE_USER", "ann", 1);
    RunSettings s;
    s.cgiMode = 1;
    // This address is on no list, and the file lacks WEB_SEND_ANONYMOUS; REMOTE_USER alone lets
    // the message out, so the list binds only senders without a log-in.
    s.to = "anyone@example.net";
    EXPECT_TRUE(guardRequest(s, true, Str(closed)));
    ::setenv("REQUEST_METHOD", "GET", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Settings and log-in are the same as for the accepted POST, so the method alone turns the
    // answer, and the refusal is a page that tells the user so.
    EXPECT_FALSE(guardRequest(s, true, Str(closed)));
    const std::string page = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(page.find("Nothing was sent"), std::string::npos);
    for (const char* name : {"REQUEST_METHOD", "HTTP_SEC_FETCH_SITE", "REMOTE_USER"}) ::unsetenv(name);
}
