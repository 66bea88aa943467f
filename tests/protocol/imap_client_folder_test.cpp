// Folders and messages: SELECT with its codes and the UID and size fetch, untagged data that
// keep the tables right, STORE of \Deleted by number and by UID, COPY and move, CLOSE, the
// folder commands with names in modified UTF-7, LIST answers and NextFolder, SORT and SEARCH.
#include "protocol/imap_client_fixture.h"

#include <string>

namespace imaptest {
namespace {

// selectInbox spends two tags on a folder with messages, 3 for SELECT and 4 for the fetch of UIDs
// and sizes, which is why LOGOUT is scripted as tag 5. The recent count, first unseen number,
// UIDVALIDITY and UIDNEXT checked below come from the fixture's canned SELECT answer, while the
// message count and sizes come from the list passed here.
TEST_F(ImapClientTest, SelectLearnsCountsCodesUidsAndSizes) {
    start(loggedIn() + selectInbox(3, {120, 3400, 56}) + Dialogue{logout(5)});
    openAndLogin();
    EXPECT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    EXPECT_EQ(client_.MessageCount(), 3);
    EXPECT_EQ(client_.RecentCount(), 1);
    EXPECT_EQ(client_.FirstUnseen(), 2);
    // 3857529045 lies above 2147483647, the largest signed 32-bit value, so the cast compares the
    // value as unsigned whatever sign the accessor's type gives it.
    EXPECT_EQ(static_cast<std::uint32_t>(client_.UidValidity()), 3857529045u);
    EXPECT_EQ(client_.UidNext(), 4392);
    // currentLength is the total of the fetched sizes: 120 + 3400 + 56 = 3576 bytes.
    EXPECT_EQ(client_.currentLength, 120 + 3400 + 56);
    EXPECT_EQ(client_.MessageSize(2), 3400);
    EXPECT_EQ(client_.MessageUid(3), 103);
    // Numbers outside 1 to 3 answer 0 rather than an error; IMAP gives no message the UID 0, so
    // callers can tell it from a real one.
    EXPECT_EQ(client_.MessageUid(4), 0);
    EXPECT_EQ(client_.MessageSize(0), 0);
    EXPECT_EQ(client_.ResultUid(1), 101);  // no search yet: the UID table
    EXPECT_EQ(client_.SelectedFolder(), "INBOX");
    finish();
}

// A FETCH has no valid range in an empty folder, so selectInbox takes the single tag 3 here and
// LOGOUT must arrive as tag 4; a stray fetch would take that tag and break the script.
TEST_F(ImapClientTest, EmptyFolderSendsNoFetch) {
    start(loggedIn() + selectInbox(3, {}) + Dialogue{logout(4)});
    openAndLogin();
    EXPECT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    EXPECT_EQ(client_.MessageCount(), 0);
    EXPECT_EQ(client_.currentLength, 0);
    finish();
}

TEST_F(ImapClientTest, FailedSelectLeavesNoFolder) {
    start(loggedIn() + Dialogue{{tagged(3, "SELECT \"Nowhere\""), tagged(3, "NO [NONEXISTENT] Mailbox doesn't exist")},
                                logout(4)});
    // The script expects LOGOUT as tag 4 straight after the refused SELECT, so a CLOSE caused by
    // purgeOnClose at disconnect would show up as an unexpected command.
    openAndLogin();
    client_.purgeOnClose = 1;  // no CLOSE without a selected folder
    EXPECT_EQ(client_.SelectFolder(Str("Nowhere")), -1);
    EXPECT_EQ(client_.SelectedFolder(), "");
    EXPECT_EQ(client_.MessageCount(), 0);
    finish();
}

// Flag updates keep the UID table; new mail grows the tables; an expunge shifts them.
TEST_F(ImapClientTest, StoreByNumberAndUidWithUntaggedUpdates) {
    start(loggedIn() + selectInbox(3, {10, 20, 30}) +
          Dialogue{{tagged(5, "STORE 2 +FLAGS (\\Deleted)"), "* 2 FETCH (FLAGS (\\Deleted \\Seen))\r\n" + tagged(5, "OK Store completed")},
                   {tagged(6, "STORE 2 -FLAGS (\\Deleted)"), "* 2 FETCH (FLAGS (\\Seen))\r\n* 4 EXISTS\r\n" + tagged(6, "OK")},
                   {tagged(7, "UID STORE 103 +FLAGS (\\Deleted)"), "* 3 FETCH (UID 103 FLAGS (\\Deleted))\r\n" + tagged(7, "OK")},
                   {tagged(8, "UID STORE 101 -FLAGS (\\Deleted)"), "* 1 EXPUNGE\r\n" + tagged(8, "OK")},
                   {tagged(9, "STORE 9 +FLAGS (\\Deleted)"), tagged(9, "BAD Invalid messageset")},
                   logout(10)});
    openLoginSelect();
    EXPECT_EQ(client_.DeleteMessage(2), 1);
    // The untagged FETCH for message 2 carried flags without a UID; it must not wipe the 102
    // learnt at SELECT.
    EXPECT_EQ(client_.MessageUid(2), 102);
    EXPECT_EQ(client_.UndeleteMessage(2), 1);
    // "* 4 EXISTS" arrived inside the answer to the -FLAGS command, so the count grows from 3 to 4
    // without a new SELECT.
    EXPECT_EQ(client_.MessageCount(), 4);
    EXPECT_EQ(client_.MessageUid(3), 103);
    // EXISTS tells of message 4 but not of its UID, so its slot holds 0.
    EXPECT_EQ(client_.MessageUid(4), 0);
    EXPECT_EQ(client_.DeleteByUid(103), 1);
    EXPECT_EQ(client_.UndeleteByUid(101), 1);
    // "* 1 EXPUNGE" came with the answer to tag 8: the count falls from 4 to 3 and later entries
    // move down one place, so UID 102 with its 20 bytes goes from number 2 to number 1.
    EXPECT_EQ(client_.MessageCount(), 3);
    EXPECT_EQ(client_.MessageUid(1), 102);
    EXPECT_EQ(client_.MessageSize(1), 20);
    // Number 9 is beyond the three messages left but is still sent, and the server's BAD makes it
    // -1. Zero is turned down locally in the next two calls, which is why LOGOUT follows as tag
    // 10.
    EXPECT_EQ(client_.DeleteMessage(9), -1);
    EXPECT_EQ(client_.DeleteMessage(0), -1);   // nothing sent
    EXPECT_EQ(client_.DeleteByUid(0), -1);     // nothing sent
    finish();
}

// A move is a COPY followed by a STORE of \Deleted on the source, two commands with their own tags
// (6 and 7). The order matters: marking the source first could lose the message when the copy is
// refused, as the OVERQUOTA case shows. No expunge is sent, so message numbers stay as they were.
TEST_F(ImapClientTest, CopyAndMove) {
    start(loggedIn() + selectInbox(3, {10, 20}) +
          Dialogue{{tagged(5, "COPY 1 \"Archive\""), tagged(5, "OK [COPYUID 1 101 7] Copy completed")},
                   {tagged(6, "COPY 2 \"Archive/2024\""), tagged(6, "OK Copy completed")},
                   {tagged(7, "STORE 2 +FLAGS (\\Deleted)"), tagged(7, "OK")},
                   {tagged(8, "COPY 1 \"Full\""), tagged(8, "NO [OVERQUOTA] Quota exceeded")},
                   logout(9)});
    openLoginSelect();
    // With 0 as the last argument no STORE follows: the next tag, 6, already belongs to the move.
    EXPECT_EQ(client_.CopyMessage(1, Str("Archive"), 0), 1);
    EXPECT_EQ(client_.MoveMessage(2, Str("Archive/2024")), 1);
    EXPECT_EQ(client_.MoveMessage(1, Str("Full")), -1);  // no STORE after a failed copy
    // Number 0 is turned down before a command is built, leaving tag 9 for LOGOUT.
    EXPECT_EQ(client_.CopyMessage(0, Str("Archive"), 0), -1);
    finish();
}

TEST_F(ImapClientTest, PurgeClosesAndDisconnectClosesFirstWithPurgeOnClose) {
    start(loggedIn() + selectInbox(3, {10}) +
          Dialogue{{tagged(5, "CLOSE"), tagged(5, "OK Close completed")}} + selectInbox(6, {10}) +
          Dialogue{{tagged(8, "CLOSE"), tagged(8, "OK")}, logout(9)});
    openLoginSelect();
    // Purge sends CLOSE, which in IMAP both removes the messages marked \Deleted and deselects the
    // folder; the client therefore has to drop its folder name and its tables too.
    EXPECT_EQ(client_.Purge(), 1);
    EXPECT_EQ(client_.SelectedFolder(), "");
    EXPECT_EQ(client_.MessageCount(), 0);
    // Purge left no folder selected, so the folder is opened again to give purgeOnClose something
    // to close.
    ASSERT_EQ(client_.SelectFolder(Str("INBOX")), 1);
    // The flag takes effect when finish disconnects: CLOSE goes out as tag 8, ahead of LOGOUT as
    // tag 9.
    client_.purgeOnClose = 1;
    finish();
}

// Names travel in modified UTF-7 inside quoted strings; LIST answers come back decoded.
TEST_F(ImapClientTest, FolderNamesWithBlanksQuotesAndNonAscii) {
    const std::string user = "Entw\xC3\xBC" "rfe \"alt\" & neu";
    // Modified UTF-7 writes U+00FC as its UTF-16 bytes 00 FC in base64 between '&' and '-', giving
    // &APw-. A plain '&' becomes "&-", and the quotes inside the name get a backslash because the
    // whole goes into a quoted string.
    const std::string wire = "\"Entw&APw-rfe \\\"alt\\\" &- neu\"";
    // The LIST answers mix the forms a server may use: an atom, a quoted string, a literal and a
    // NIL delimiter. The literal's {13} counts with, CR LF, break, one quote and one backslash (4
    // + 2 + 5 + 1 + 1), so its line break belongs to the name and must not end the answer.
    start(loggedIn() +
          Dialogue{{tagged(3, "CREATE " + wire), tagged(3, "OK Create completed")},
                   {tagged(4, "LIST \"\" \"*\""),
                    "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                    "* LIST (\\HasNoChildren \\Noselect) \"/\" \"Parent\"\r\n"
                    "* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe \\\"alt\\\" &- neu\"\r\n"
                    "* LIST () \"/\" {13}\r\nwith\r\nbreak\"\\\r\n"
                    "* LIST (\\NonExistent) \"/\" \"Gone\"\r\n"
                    "* LIST (\\Marked) NIL \"&ZeVnLIqe-\"\r\n" +
                        tagged(4, "OK List completed")},
                   {tagged(5, "SELECT " + wire), "* 0 EXISTS\r\n" + tagged(5, "OK [READ-WRITE] Select completed")},
                   {tagged(6, "RENAME " + wire + " \"Sent Items\""), tagged(6, "OK")},
                   {tagged(7, "DELETE \"Sent Items\""), tagged(7, "OK Delete completed")},
                   {tagged(8, "DELETE \"&ZeVnLIqe-\""), tagged(8, "OK")},
                   logout(9)});
    openAndLogin();
    EXPECT_EQ(client_.CreateFolder(Str(user)), 1);
    // An empty pattern is sent as "*", which matches all folders.
    EXPECT_EQ(client_.ListFolders(Str("")), 1);
    std::vector<std::string> names;
    Str name;
    while (client_.NextFolder(name) == 1) names.push_back(name.str());
    // "Parent" (\Noselect) and "Gone" (\NonExistent) are left out since they can't be opened. The
    // last name decodes from &ZeVnLIqe- to U+65E5 U+672C U+8A9E, shown here as nine bytes of
    // UTF-8.
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", user, "with\r\nbreak\"\\", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}));
    // After the 0 the names start again.
    ASSERT_EQ(client_.NextFolder(name), 1);
    EXPECT_EQ(name, "INBOX");
    EXPECT_EQ(client_.SelectFolder(Str(user)), 1);
    // Both names are encoded separately, so the old one travels in modified UTF-7 and the new one,
    // plain ASCII, is merely quoted.
    EXPECT_EQ(client_.RenameFolder(Str(user), Str("Sent Items")), 1);
    EXPECT_EQ(client_.DeleteFolder(Str("Sent Items")), 1);
    EXPECT_EQ(client_.DeleteFolder(Str("&ZeVnLIqe-")), 1);  // already in wire form: sent as it is
    finish();
}

TEST_F(ImapClientTest, ListPatternAndAFreshListForgetsTheOldNames) {
    // Wildcards in a pattern reach the server unchanged; '%' must not be escaped or encoded like a
    // character of a name.
    start(loggedIn() + Dialogue{{tagged(3, "LIST \"\" \"Arch%\""), "* LIST () \"/\" Archive\r\n" + tagged(3, "OK")},
                                {tagged(4, "LIST \"\" \"*\""), "* LIST () \"/\" INBOX\r\n" + tagged(4, "OK")}, logout(5)});
    openAndLogin();
    EXPECT_EQ(client_.ListFolders(Str("Arch%")), 1);
    // The second list replaces the first: "Archive" from tag 3 may not turn up in the calls below.
    EXPECT_EQ(client_.ListFolders(Str("*")), 1);
    Str name;
    EXPECT_EQ(client_.NextFolder(name), 1);
    EXPECT_EQ(name, "INBOX");
    // The 0 both marks the end and rewinds, so the call after it delivers the first name again.
    EXPECT_EQ(client_.NextFolder(name), 0);
    EXPECT_EQ(client_.NextFolder(name), 1);
    EXPECT_EQ(name, "INBOX");
    EXPECT_EQ(client_.NextFolder(name), 0);
    finish();
}

// Without SORT nothing is sorted, but a search still selects: the driver may delete what it lists.
TEST_F(ImapClientTest, SortWithoutCapabilityStillSearches) {
    // The capability code in LOGIN's completion lists no SORT. It also saves the client a second
    // CAPABILITY, so SELECT is tag 3.
    start(Dialogue{capability(1), {tagged(2, "LOGIN \"alice\" \"s3cret-pw\""), tagged(2, "OK [CAPABILITY IMAP4rev1 IDLE] in")}} +
          selectInbox(3, {1, 2, 3}) +
          Dialogue{{tagged(5, "UID SEARCH FROM \"ann\""), "* SEARCH 102\r\n" + tagged(5, "OK")}, logout(6)});
    openLoginSelect();
    // With neither SORT nor criteria there is nothing to ask the server: no tag is used and the
    // count stays that of the folder.
    EXPECT_EQ(client_.Sort(Str("DATE"), Str("")), 0);
    EXPECT_EQ(client_.MessageCount(), 3);
    // The criteria go out as UID SEARCH instead of UID SORT. The result is still 0 because the
    // order was not applied, but the count and ResultUid now describe the one match.
    EXPECT_EQ(client_.Sort(Str("DATE"), Str("FROM \"ann\"")), 0);
    EXPECT_EQ(client_.MessageCount(), 1);
    EXPECT_EQ(client_.ResultUid(1), 102);
    finish();
}

TEST_F(ImapClientTest, SortAndSearchFillTheResultTable) {
    start(loggedIn() + selectInbox(3, {1, 2, 3, 4}) +
          Dialogue{{tagged(5, "UID SORT (REVERSE DATE) US-ASCII ALL"), "* SORT 104 101 103\r\n" + tagged(5, "OK Sort completed")},
                   {tagged(6, "UID SEARCH FROM \"ann\" (SINCE 1-Feb-2024 UNSEEN)"), "* SEARCH 102\r\n" + tagged(6, "OK")},
                   {tagged(7, "UID SEARCH ALL"), "* SEARCH 101 102 103 104 105 106\r\n" + tagged(7, "OK")},
                   {"8 UID SEARCH CHARSET UTF-8 SUBJECT {7}\r\n", "+ go ahead\r\n"},
                   {"Gr\xC3\xBC\xC3\x9F" "e TO bob\r\n", "* SEARCH\r\n" + tagged(8, "OK")},
                   {"9 UID SORT (SUBJECT) UTF-8 BODY {5}\r\n", "+ go\r\n"},
                   {"\xC3\xA9t\xC3\xA9\r\n", "* SORT 103\r\n" + tagged(9, "OK")},
                   {tagged(10, "UID SEARCH BADKEY"), tagged(10, "BAD Unknown search key")},
                   logout(11)});
    openLoginSelect();
    // Empty criteria become ALL, since SORT requires a search key, and the charset is US-ASCII as
    // long as the criteria are plain ASCII.
    EXPECT_EQ(client_.Sort(Str("REVERSE DATE"), Str("")), 1);
    // After a sort or search MessageCount gives the number of results, here 3 of the folder's 4
    // messages, and ResultUid keeps the order the server sent: 104, 101, 103.
    EXPECT_EQ(client_.MessageCount(), 3);
    EXPECT_EQ(client_.ResultUid(1), 104);
    EXPECT_EQ(client_.ResultUid(3), 103);
    EXPECT_EQ(client_.ResultUid(4), 0);
    EXPECT_EQ(client_.Search(Str("FROM \"ann\" (SINCE 1-Feb-2024 UNSEEN)")), 1);
    EXPECT_EQ(client_.MessageCount(), 1);
    EXPECT_EQ(client_.ResultUid(1), 102);
    EXPECT_EQ(client_.Search(Str("")), 1);
    EXPECT_EQ(client_.MessageCount(), 4);  // no more results than the folder holds
    // The word with eight-bit characters is 7 bytes long in UTF-8 and goes as a literal {7}; the
    // client waits for "+" before sending it and then finishes the line with TO bob. The C++
    // string is split after \x9F because the following e would be read as one more hex digit.
    EXPECT_EQ(client_.Search(Str("SUBJECT Gr\xC3\xBC\xC3\x9F" "e TO bob")), 1);
    EXPECT_EQ(client_.MessageCount(), 0);
    // Quotes around an eight-bit value are dropped when it becomes a literal, so {5} counts just
    // the bytes C3 A9 74 C3 A9.
    EXPECT_EQ(client_.Sort(Str("SUBJECT"), Str("BODY \"\xC3\xA9t\xC3\xA9\"")), 1);
    EXPECT_EQ(client_.ResultUid(1), 103);
    // BADKEY is well formed, so it is sent and it is the server's BAD that yields -1. The results
    // of the sort before it must not survive.
    EXPECT_EQ(client_.Search(Str("BADKEY")), -1);
    EXPECT_EQ(client_.MessageCount(), 0);  // a failed search selects nothing
    // A line break is refused even inside quotes, before anything is sent: LOGOUT is the next
    // command, as tag 11.
    EXPECT_EQ(client_.Search(Str("SUBJECT \"x\r\n\"")), ImapClient::kRefused);
    EXPECT_EQ(client_.MessageCount(), 0);
    EXPECT_EQ(client_.ResultUid(1), 0);
    finish();
}

// Criteria may not leave their command; nothing is sent for them.
TEST_F(ImapClientTest, CriteriaThatWouldLeaveTheirCommandAreRefused) {
    // Nothing but LOGOUT as tag 3 is scripted after login, so a single criterion that reached the
    // wire would fail the test.
    start(loggedIn() + Dialogue{logout(3)});
    openAndLogin();
    // In turn: a closing parenthesis and line break that start a second command, a trailing
    // literal marker that would make the server take the next line as data, an open quote, a
    // second group after the order, an unclosed order, an unclosed group in the search, and an
    // eight-bit character in the sort order.
    const std::vector<std::pair<std::string, std::string>> sorts = {
        {"DATE) US-ASCII ALL\r\n3 DELETE INBOX", ""}, {"DATE", "ALL {12}"}, {"DATE", "SUBJECT \"open"}, {"DATE) (ARRIVAL", ""},
        {"(DATE", ""}, {"DATE", "NOT (FROM x"}, {"D\xC3\xA4TE", ""}};
    for (const auto& [order, search] : sorts) {
        EXPECT_EQ(client_.Sort(Str(order), Str(search)), ImapClient::kRefused) << order << " / " << search;
    }
    EXPECT_EQ(client_.Search(Str("ALL\n")), ImapClient::kRefused);
    EXPECT_EQ(client_.Search(Str("TEXT {3}")), ImapClient::kRefused);
    // A refusal writes its reason where the server's last answer is usually found, so a caller can
    // report both in the same way.
    EXPECT_NE(std::string(client_.LastResponse()).find("The search criteria"), std::string::npos);
    finish();
}

}  // namespace
}  // namespace imaptest
