// The readers of IMAP response text: completions, untagged data, response codes, capabilities,
// FETCH attributes, LIST entries, SEARCH numbers, literal announcements and referral URLs.
#include "imap/imap_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImapResponse, Completions) {
    imap::Completion ok = imap::ParseCompletion("12 ok [READ-WRITE] SELECT completed\r\n");
    EXPECT_TRUE(ok.tagged);
    EXPECT_EQ(ok.tag, 12u);
    EXPECT_TRUE(imap::IsOk(ok.status));
    EXPECT_EQ(ok.text, "[READ-WRITE] SELECT completed");
    // The text behind NO contains "OK" on purpose: the status is the word right after the tag.
    imap::Completion no = imap::ParseCompletion("3 NO OK is not the status\r\n");
    EXPECT_FALSE(imap::IsOk(no.status));
    // Only a numeric tag counts as tagged. The last line has a number beyond 4294967295, the
    // 32-bit limit, and must be turned down instead of wrapping into some other tag.
    for (const char* line : {"* OK hi\r\n", "+ go\r\n", "A1 OK\r\n", "\r\n", "99999999999 OK\r\n"}) {
        EXPECT_FALSE(imap::ParseCompletion(line).tagged) << line;
    }
    // A tag that is no number is still handed back as text.
    EXPECT_EQ(imap::ParseCompletion("A1 OK\r\n").tagText, "A1");
}

TEST(ImapResponse, UntaggedData) {
    auto exists = imap::ParseUntagged("* 23 EXISTS\r\n");
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->number, 23u);
    EXPECT_EQ(exists->word, "EXISTS");
    auto list = imap::ParseUntagged("* LIST () \"/\" INBOX\r\n");
    ASSERT_TRUE(list);
    // LIST has no number between the star and the word, in contrast to "23 EXISTS".
    EXPECT_FALSE(list->number);
    EXPECT_EQ(list->word, "LIST");
    EXPECT_EQ(list->rest, "() \"/\" INBOX");
    // The blank after the star is required, and a tagged line is not untagged data.
    EXPECT_FALSE(imap::ParseUntagged("*LIST\r\n"));
    EXPECT_FALSE(imap::ParseUntagged("1 OK\r\n"));
}

TEST(ImapResponse, ResponseCodes) {
    const std::string line = "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n";
    // The value is above 2147483647, so a signed 32-bit type on the way would spoil it.
    EXPECT_EQ(imap::ResponseCodeNumber(line, "UIDVALIDITY"), 3857529045u);
    EXPECT_FALSE(imap::ResponseCodeNumber(line, "UIDNEXT"));
    // The name has to match as a whole word; a longer name that begins with it is another code.
    EXPECT_FALSE(imap::ResponseCodeNumber("* OK [UIDVALIDITYX 5]\r\n", "UIDVALIDITY"));
    EXPECT_FALSE(imap::ResponseCodeNumber("* OK [UNSEEN abc]\r\n", "UNSEEN"));
    // The code name is matched without regard to case, while its value comes back as sent. Tagged
    // lines are searched like untagged ones.
    EXPECT_EQ(imap::ResponseCode("2 OK [CAPABILITY IMAP4rev1 SORT IDLE] Logged in\r\n", "capability"), "IMAP4rev1 SORT IDLE");
    EXPECT_EQ(imap::ResponseCode("* OK [READ-WRITE]\r\n", "READ-WRITE"), "");
    EXPECT_EQ(imap::ResponseCode("* BYE [REFERRAL imap://h/] go\r\n", "REFERRAL"), "imap://h/");
}

TEST(ImapResponse, CapabilitiesAreWholeWords) {
    EXPECT_TRUE(imap::HasCapability("IMAP4rev1 SORT IDLE", "sort"));
    // A bracket left over from a response code may still hang on the last word and must not hide
    // it.
    EXPECT_TRUE(imap::HasCapability("IMAP4rev1 IDLE]", "IDLE"));
    // ESORT, SORT=DISPLAY and XIDLE contain the names asked for but are different words.
    EXPECT_FALSE(imap::HasCapability("IMAP4rev1 ESORT SORT=DISPLAY XIDLE", "SORT"));
    EXPECT_FALSE(imap::HasCapability("IMAP4rev1 ESORT SORT=DISPLAY XIDLE", "IDLE"));
}

TEST(ImapResponse, FetchAttributes) {
    imap::FetchAttributes a = imap::ParseFetchAttributes("(UID 4827313 RFC822.SIZE 44827 FLAGS (\\Seen \\Answered))\r\n");
    EXPECT_EQ(a.uid, 4827313u);
    EXPECT_EQ(a.size, 44827u);
    EXPECT_EQ(a.flags, "\\Seen \\Answered");
    // Words inside other values are not attributes.
    imap::FetchAttributes b = imap::ParseFetchAttributes(
        "(FLAGS () BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"NAME\" \"UID 7 RFC822.SIZE 9\") NIL NIL \"7BIT\" 5 1) UID 12)");
    // The decoy "UID 7" sits in a quoted string inside the structure. The reader has to step over
    // each value as a whole, so that the next name it sees is the real UID.
    EXPECT_EQ(b.uid, 12u);
    EXPECT_FALSE(b.size);
    EXPECT_EQ(b.flags, "");
    ASSERT_TRUE(b.structure);
    EXPECT_EQ(*b.structure, "(\"TEXT\" \"PLAIN\" (\"NAME\" \"UID 7 RFC822.SIZE 9\") NIL NIL \"7BIT\" 5 1)");
    // The attribute name holds a blank and parentheses inside its brackets. Splitting at the blank
    // would lose step between names and values and miss the UID.
    imap::FetchAttributes c = imap::ParseFetchAttributes("(BODY[HEADER.FIELDS (FROM TO)] \"x\" UID 3)");
    EXPECT_EQ(c.uid, 3u);
    // The list must open with a parenthesis; the two lines below add a number over 32 bits and a
    // name whose value never comes.
    EXPECT_FALSE(imap::ParseFetchAttributes("UID 3").uid);
    EXPECT_FALSE(imap::ParseFetchAttributes("(UID 99999999999)").uid);
    EXPECT_FALSE(imap::ParseFetchAttributes("(UID").uid);
}

TEST(ImapResponse, ListEntries) {
    auto quoted = imap::ParseListEntry("(\\HasNoChildren \\Noselect) \"/\" \"a \\\"b\\\" \\\\c\"\r\n");
    ASSERT_TRUE(quoted);
    // After the C++ escapes the input reads "a \"b\" \\c", and removing the IMAP escapes leaves a
    // "b" \c.
    EXPECT_EQ(quoted->name, "a \"b\" \\c");
    EXPECT_EQ(quoted->delimiter, "/");
    EXPECT_FALSE(quoted->selectable());
    auto atom = imap::ParseListEntry("() NIL INBOX");
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom->name, "INBOX");
    // A delimiter of NIL becomes an empty string, but a name of NIL, further down, refuses the
    // entry.
    EXPECT_EQ(atom->delimiter, "");
    EXPECT_TRUE(atom->selectable());
    EXPECT_FALSE(imap::ParseListEntry("() \"/\" NIL"));
    EXPECT_FALSE(imap::ParseListEntry("INBOX"));
    EXPECT_FALSE(imap::ParseListEntry(""));
}

TEST(ImapResponse, SearchNumbers) {
    EXPECT_EQ(imap::ParseNumbers("2 84 882\r\n", 10), (std::vector<std::uint32_t>{2, 84, 882}));
    EXPECT_EQ(imap::ParseNumbers("2 84 882", 2), (std::vector<std::uint32_t>{2, 84}));
    EXPECT_EQ(imap::ParseNumbers("", 10), std::vector<std::uint32_t>{});
    // The parenthesised part is skipped as one value, so 917162500 does not count as a result. The
    // number too large for 32 bits is dropped without ending the list.
    EXPECT_EQ(imap::ParseNumbers("5 (MODSEQ 917162500) 99999999999 7", 10), (std::vector<std::uint32_t>{5, 7}));
}

TEST(ImapResponse, LiteralAnnouncements) {
    EXPECT_EQ(imap::LiteralAtEnd("* 1 FETCH (BODY[] {342}\r\n"), 342);
    EXPECT_EQ(imap::LiteralAtEnd("a {0}\n"), 0);
    EXPECT_EQ(imap::LiteralAtEnd("a {12+}\r\n"), 12);
    // The announcement must hold digits and stand directly before the line end. The last line has
    // 19 digits and is refused although that number would fit in a signed 64-bit integer.
    for (const char* line : {"a {}\r\n", "a {x}\r\n", "a {12} \r\n", "{12}x\r\n", "a\r\n", "a {1234567890123456789}\r\n"}) {
        EXPECT_FALSE(imap::LiteralAtEnd(line)) << line;
    }
    // The blank before the brace belongs to the text and stays.
    EXPECT_EQ(imap::BeforeLiteral("* 1 FETCH (BODY[] {342}\r\n"), "* 1 FETCH (BODY[] ");
}

TEST(ImapResponse, ReferralUrls) {
    // The scheme is matched in either case. The bare @ separates user and host, the encoded %40
    // becomes part of the user, and ";AUTH=*" is left out of it.
    auto full = imap::ParseReferral("IMAP://fred%40x;AUTH=*@server2.example.com:1430/INBOX", 255);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->user, "fred@x");
    EXPECT_EQ(full->host, "server2.example.com");
    EXPECT_EQ(full->port, "1430");
    auto bare = imap::ParseReferral("imap://server2/", 255);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->user, "");
    EXPECT_EQ(bare->host, "server2");
    EXPECT_EQ(bare->port, "");
    auto v6 = imap::ParseReferral("imap://[::1]:1143/", 255);
    ASSERT_TRUE(v6);
    // The brackets are removed from the host, and the colons between them do not start the port.
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, "1143");
    for (const char* url : {"http://x/", "imap:///", "imap://user@/", "imap://ho$t/", "imap://h:99999999/", "imap://h:ab/"}) {
        EXPECT_FALSE(imap::ParseReferral(url, 255)) << url;
    }
    // A host of 300 characters exceeds the limit of 255 passed in and is refused, not shortened.
    EXPECT_FALSE(imap::ParseReferral("imap://" + std::string(300, 'a') + "/", 255));
}

TEST(ImapResponse, ValuesAndStrings) {
    // TakeValue moves the view past what it returns, so the calls below depend on their order.
    std::string_view text = "  \"a \\\"q\\\"\" (x (y \")\") z) atom) rest";
    EXPECT_EQ(imap::StringValue(imap::TakeValue(text)), "a \"q\"");
    // The parenthesis inside the quoted string does not close the list.
    EXPECT_EQ(imap::TakeValue(text), "(x (y \")\") z)");
    EXPECT_EQ(imap::TakeValue(text), "atom");
    EXPECT_EQ(imap::TakeValue(text), ")");  // a stray parenthesis still moves the reader on
    EXPECT_FALSE(imap::StringValue("NIL"));
    EXPECT_FALSE(imap::StringValue("(a)"));
    // Turning a literal into a quoted string and reading it back must restore each byte, quotes,
    // backslash and line break included.
    EXPECT_EQ(imap::StringValue(imap::LiteralAsQuoted("a\"b\\c\r\n")), "a\"b\\c\r\n");
}

}  // namespace
