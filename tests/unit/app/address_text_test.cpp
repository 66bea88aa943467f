/*
 * Runs sample texts through the functions that take an address apart, judge it and encode text for
 * a URL. In the two table tests a failure names its row by the input text.
 */
#include "address_text.h"

#include <gtest/gtest.h>

TEST(AddressText, BareDomainAndDisplayName) {
    struct Case { const char* text; const char* bare; const char* domain; const char* name; };
    const Case cases[] = {
        {"Joe Bloggs <joe@example.org>", "joe@example.org", "example.org", "Joe Bloggs"},
        {"\"Bloggs, Joe\" <joe@example.org>", "joe@example.org", "example.org", "Bloggs, Joe"},
        {"joe@example.org (Joe Bloggs)", "joe@example.org", "example.org", "Joe Bloggs"},
        {"joe@example.org", "joe@example.org", "example.org", ""},
        {"<joe@example.org", "joe@example.org", "example.org", ""},
        {"<>", "", "", ""},
        {"no-at-sign", "no-at-sign", "", ""},
        {"a@b.c,d@e.f g@h", "a@b.c,d@e.f g@h", "b.c,d@e.f", ""},
        {"", "", "", ""},
        {"'Single' <s@x.y>", "s@x.y", "x.y", "Single"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bareAddress(c.text), c.bare) << c.text;
        EXPECT_EQ(domainPart(c.text), c.domain) << c.text;
        EXPECT_EQ(displayName(c.text), c.name) << c.text;
    }
}

TEST(AddressText, IsValidAddress) {
    struct Case { const char* text; int valid; };
    const Case cases[] = {{"joe@example.org", 1}, {"joe@localhost", 0}, {"jo e@example.org", 0},
                          {"jo,e@example.org", 0}, {"joe@exa,mple.org", 0}, {"@example.org", 0},
                          {"joe@", 0}, {"joe", 0}, {"", 0}, {"joe@a.b trailing", 1}};
    for (const auto& c : cases) EXPECT_EQ(isValidAddress(c.text), c.valid) << c.text;
}

TEST(AddressText, UrlEncode) {
    EXPECT_EQ(urlEncode("a b&c@d", false), "a+b%26c@d");
    EXPECT_EQ(urlEncode("\"%'+<>", false), "%22%25%27%2B%3C%3E");
    // With true, letters are encoded too, while a blank still becomes a plus sign. The byte E9
    // must give two hex digits even where char is signed.
    EXPECT_EQ(urlEncode("ab \xE9", true), "%61%62+%E9");
    EXPECT_EQ(urlEncode("", true), "");
}

