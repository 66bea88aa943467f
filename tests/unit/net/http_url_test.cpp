/*
 * Checks, without any network, how HttpClient splits a URL into its parts and how it stores a user
 * name and password for later requests.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"

TEST(HttpUrl, ParseUrlSplitsIntoFiveParts) {
    struct Case { const char* url; int result; const char* scheme; const char* host; const char* port; const char* path; const char* fragment; };
    // The path comes without its leading slash, so a bare host and a host followed by "/" give the
    // same parts. The query stays in the path, a user name stays in the host, and the scheme keeps
    // its case. Only the empty URL gives 0.
    const Case cases[] = {
        {"http://www.example.org:8080/a/b.html?x=1#top", 1, "http", "www.example.org", "8080", "a/b.html?x=1", "top"},
        {"http://www.example.org", 1, "http", "www.example.org", "", "", ""},
        {"http://www.example.org/", 1, "http", "www.example.org", "", "", ""},
        {"HTTPS://h/p", 1, "HTTPS", "h", "", "p", ""},
        {"http:file.txt", 1, "http", "", "", "file.txt", ""},           // no "//": all path
        {"dir/file:x", 1, "", "", "", "dir/file:x", ""},               // the '/' comes before the ':'
        {"page.html#part", 1, "", "", "", "page.html", "part"},
        {"?q=a:b", 1, "", "", "", "?q=a:b", ""},
        {"http://h:81", 1, "http", "h", "81", "", ""},
        {"http://user@h/p", 1, "http", "user@h", "", "p", ""},
        {"", 0, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        HttpClient::UrlParts parts;
        EXPECT_EQ(HttpClient::parseUrl(Str(c.url), parts), c.result) << c.url;
        EXPECT_EQ(parts.scheme.str(), c.scheme) << c.url;
        EXPECT_EQ(parts.host.str(), c.host) << c.url;
        EXPECT_EQ(parts.port.str(), c.port) << c.url;
        EXPECT_EQ(parts.path.str(), c.path) << c.url;
        EXPECT_EQ(parts.fragment.str(), c.fragment) << c.url;
    }
}

TEST(HttpUrl, CredentialsAreOneBase64Line) {
    HttpClient client;
    client.SetCredentials(Str("Aladdin"), Str("open sesame"));
    EXPECT_EQ(client.credentials.str(), "QWgmTVQrizupeAZnTFYvy4DjXS==");
    // A hundred characters encode to more than 130, well past the 76 at which MIME-style encoders
    // break lines, so an inserted line break would show here.
    client.SetCredentials(Str(std::string(100, 'u')), Str("p"));
    EXPECT_EQ(client.credentials.view().find_first_of("\r\n"), std::string_view::npos);
    // Storing credentials does not by itself switch on sending them.
    EXPECT_EQ(client.sendAuthorization, 0);
}
