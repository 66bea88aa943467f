// The receive job in IMAP mode against a scripted server: the exact commands it sends for the
// folder steps, IDLE, sort and search, and for fetching and deleting by UID; what it shows; and
// that a failed step never leads to a message being marked deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/imap_client_fixture.h"
#include "receive/imap_client.h"
#include "receive/receive_driver.h"
#include "receive_test_support.h"
#include "run_cycle.h"
#include "run_settings.h"

namespace {

using imaptest::capability;
using imaptest::Dialogue;
using imaptest::kPassword;
using imaptest::kUser;
using imaptest::loggedIn;
using imaptest::logout;
using imaptest::selectInbox;
using imaptest::tagged;

std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

std::string header(const std::string& subject, const std::string& from) {
    return "Subject: " + subject + "\r\nFrom: " + from + "\r\nTo: me@x\r\n\r\n";
}

// The answer to a fetch by UID of message number seq: the section's literal and the completion.
std::string fetchAnswer(int tag, int seq, int uid, const std::string& section, const std::string& bytes) {
    return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " FLAGS () " + section + " " +
           literal(bytes) + ")\r\n" + tagged(tag, "OK Fetch completed");
}

imaptest::Exchange peekHeader(int tag, int seq, int uid, const std::string& bytes) {
    return {tagged(tag, "UID FETCH " + std::to_string(uid) + " (UID FLAGS BODY.PEEK[HEADER])"),
            fetchAnswer(tag, seq, uid, "BODY[HEADER]", bytes)};
}

imaptest::Exchange fetchWhole(int tag, int seq, int uid, const std::string& bytes) {
    return {tagged(tag, "UID FETCH " + std::to_string(uid) + " (UID FLAGS BODY[])"),
            fetchAnswer(tag, seq, uid, "BODY[]", bytes)};
}

imaptest::Exchange ok(int tag, const std::string& command) { return {tagged(tag, command), tagged(tag, "OK done")}; }

// The dialogue's exchanges played after what the script already holds.
void playOn(testsupport::ServerScript& script, const Dialogue& dialogue) {
    for (const imaptest::Exchange& exchange : dialogue) {
        script.expectLine(exchange.command);
        if (!exchange.reply.empty()) script.send(exchange.reply);
    }
}

struct JobRun {
    int result;
    std::string out;
    std::string err;
};

class ImapReceive : public testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        settings().user = Str(kUser);
        settings().password = Str(kPassword);
        settings().imapHost = "127.0.0.1";
    }
    void TearDown() override { resetSettings(); }

    // The settings of the job: the test's own record.
    RunSettings& settings() { return settings_; }
    void resetSettings() { ::resetSettings(settings_); }
    RunSettings settings_;

    // Runs the job against a server that plays the dialogue and checks that the server received
    // exactly the dialogue's commands.
    JobRun run(const Dialogue& dialogue) { return run(imaptest::scriptOf(dialogue), imaptest::commandsOf(dialogue)); }

    JobRun run(testsupport::ServerScript script, const std::string& expectedCommands) {
        testsupport::ServerOptions options;
        options.stepTimeout = std::chrono::seconds(5);
        testsupport::LoopbackServer server(std::move(script), options);
        EXPECT_TRUE(server.listening());
        settings().imapPort = Str(server.portText());
        ImapClient client;
        client.timeout = 3;
        client.errorStream = [this](std::string_view text) { clientErrors.emplace_back(text); };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = exitCode(receiveFrom(settings(), client));
        JobRun r{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(server.waitFinished(std::chrono::seconds(10)));
        for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
        EXPECT_EQ(server.received(0), expectedCommands);
        return r;
    }

    std::vector<std::string> clientErrors;
};

const std::string kApple = header("Apple", "ann@example.test");
const std::string kBanana = header("Banana", "bob@example.test");

// A search answer lists UIDs: the range deletion must delete exactly those, never the messages
// at the same folder positions.
TEST_F(ImapReceive, RangeDeletionTakesTheUidsOfTheSearchAnswer) {
    RunSettings& s = settings();
    s.searchCriteria = "FROM \"ann\"";
    s.deleteRequested = 1;
    s.brief = 1;
    JobRun r = run(loggedIn() + selectInbox(3, {10, 20, 30}) +
                   Dialogue{{tagged(5, "UID SEARCH FROM \"ann\""), "* SEARCH 103 101\r\n" + tagged(5, "OK Search done")},
                            ok(6, "UID STORE 103 +FLAGS (\\Deleted)"),
                            ok(7, "UID STORE 101 +FLAGS (\\Deleted)"),
                            logout(8)});
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted message # 103\nDeleted message # 101\n");
    EXPECT_EQ(r.err, "");
}

// Sorted messages are fetched by the UIDs of the answer, the sender filter included, and show
// their own sizes.
TEST_F(ImapReceive, SortedListingFetchesAndFiltersByUid) {
    RunSettings& s = settings();
    s.sortCriteria = "SUBJECT";
    s.senderPattern = "*ann*";
    s.brief = 1;
    s.showSize = 1;
    JobRun r = run(loggedIn() + selectInbox(3, {100, 200, 300}) +
                   Dialogue{{tagged(5, "UID SORT (SUBJECT) US-ASCII ALL"), "* SORT 102 101 103\r\n" + tagged(5, "OK Sort done")},
                            peekHeader(6, 2, 102, kApple),
                            peekHeader(7, 2, 102, kApple),
                            peekHeader(8, 1, 101, kBanana),
                            peekHeader(9, 3, 103, header("Cherry", "ann@example.test")),
                            peekHeader(10, 3, 103, header("Cherry", "ann@example.test")),
                            logout(11)});
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out,
              "There are 3 messages waiting (600 bytes)\n"
              "1. Apple\nDate: [unknown]\nFrom: ann@example.test\nTo: me@x\nSize: 200 bytes\n\n"
              "3. Cherry\nDate: [unknown]\nFrom: ann@example.test\nTo: me@x\nSize: 300 bytes\n\n");
}

// The copy before a move must have worked before the message is marked deleted.
TEST_F(ImapReceive, MoveMarksTheMessageDeletedOnlyAfterTheCopyWorked) {
    struct Case {
        const char* what;
        std::string copyReply;
        Dialogue afterCopy;
        int result;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"copy accepted", tagged(5, "OK Copy completed"), {ok(6, "STORE 2 +FLAGS (\\Deleted)"), logout(7)}, 0, ""},
        {"copy refused", tagged(5, "NO [TRYCREATE] No such folder"), {logout(6)}, 1,
         "Could not move message #2 to folder: 'Archive', error= -1\n5 NO [TRYCREATE] No such folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSettings();
        RunSettings& s = settings();
        s.user = Str(kUser);
        s.password = Str(kPassword);
        s.imapHost = "127.0.0.1";
        s.moveTo = "Archive";
        s.firstMessage = s.lastMessage = 2;
        s.quiet = s.brief = 1;
        // The loop then peeks at message 2's header, quietly.
        Dialogue afterCopy = c.afterCopy;
        const int fetchTag = c.result == 0 ? 7 : 6;
        afterCopy.insert(afterCopy.end() - 1, peekHeader(fetchTag, 2, 102, kBanana));
        afterCopy.back() = logout(fetchTag + 1);
        JobRun r = run(loggedIn() + selectInbox(3, {10, 20}) +
                       Dialogue{{tagged(5, "COPY 2 \"Archive\""), c.copyReply}} + afterCopy);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "There are 2 messages waiting (30 bytes)\n");
    }
}

// "-rm" after the work on a message: by UID, only when the work succeeded; "-purge" expunges
// with CLOSE before LOGOUT.
TEST_F(ImapReceive, DeletionByUidOnlyAfterTheCommandWorked) {
    const std::string message = kApple + "the body\r\n";
    for (const char* command : {"true", "false"}) {
        SCOPED_TRACE(command);
        resetSettings();
        RunSettings& s = settings();
        s.user = Str(kUser);
        s.password = Str(kPassword);
        s.imapHost = "127.0.0.1";
        s.execCommand = command;
        s.deleteRequested = 1;
        s.purge = 1;
        s.quiet = 1;
        const bool works = std::string(command) == "true";
        Dialogue d = loggedIn() + selectInbox(3, {static_cast<int>(message.size())}) + Dialogue{fetchWhole(5, 1, 101, message)};
        if (works) d.push_back(ok(6, "UID STORE 101 +FLAGS (\\Deleted)"));
        const int closeTag = works ? 7 : 6;
        d.push_back(ok(closeTag, "CLOSE"));
        d.push_back(logout(closeTag + 1));
        JobRun r = run(d);
        EXPECT_EQ(r.result, works ? 0 : 1) << r.err;
        if (!works) {
            EXPECT_NE(r.err.find("was not deleted"), std::string::npos) << r.err;
        }
    }
}

// A multipart message whose closing boundary never came is shown as far as it came, reported
// and kept; the next message is still handled and deleted.
TEST_F(ImapReceive, AMultipartCutShortIsReportedAndKept) {
    const std::string cut = "Subject: Cut\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n--b\r\n";
    const std::string whole = kBanana + "whole\r\n";
    RunSettings& s = settings();
    s.deleteRequested = 1;
    s.quiet = 1;
    JobRun r = run(loggedIn() + selectInbox(3, {static_cast<int>(cut.size()), static_cast<int>(whole.size())}) +
                   Dialogue{fetchWhole(5, 1, 101, cut), fetchWhole(6, 2, 102, whole),
                            ok(7, "UID STORE 102 +FLAGS (\\Deleted)"), logout(8)});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "first part\n\n\nwhole\n\n\n");
    EXPECT_EQ(r.err,
              "Could not receive message #1 whole: its multipart body has no closing boundary\n"
              "WARNING: message #1 was not deleted, as not everything asked for it succeeded\n");
}

// "-part:": the header by UID first (its values are shown), then the decoded part.
TEST_F(ImapReceive, OnePartWithTheMessagesHeaderValues) {
    RunSettings& s = settings();
    s.part = "2";
    s.encoding = "base64";
    const std::string head = header("With parts", "bob@example.test");
    JobRun r = run(loggedIn() + selectInbox(3, {500}) +
                   Dialogue{peekHeader(5, 1, 101, head),
                            {tagged(6, "UID FETCH 101 (UID FLAGS BODY[2])"),
                             fetchAnswer(6, 1, 101, "BODY[2]", "AAECAwRoaQ==\r\n")},
                            logout(7)});
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out, "There are 1 messages waiting (500 bytes)\n"
                     "1. With parts\nDate: [unknown]\nFrom: bob@example.test\nTo: me@x\n\n" +
                         std::string("\x00\x01\x02\x03\x04hi", 7) + "\n\n\n");
}

TEST_F(ImapReceive, BodyStructureLines) {
    settings().bodyStructure = 1;
    const std::string structure =
        "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 12 1 NIL NIL NIL)"
        "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 4000 NIL NIL NIL) \"MIXED\" "
        "(\"BOUNDARY\" \"b1\") NIL NIL";
    JobRun r = run(loggedIn() + selectInbox(3, {4500}) +
                   Dialogue{{tagged(5, "FETCH 1 (UID FLAGS BODYSTRUCTURE)"),
                             "* 1 FETCH (UID 101 FLAGS (\\Seen) BODYSTRUCTURE (" + structure + "))\r\n" + tagged(5, "OK")},
                            logout(6)});
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out, "There are 1 messages waiting (4500 bytes)\n"
                     "part:TEXT, MIME=MULTIPART/MIXED, charset=, encoding=, size=0\n"
                     "part:1, MIME=TEXT/PLAIN, charset=utf-8, encoding=7BIT, size=12\n"
                     "part:2, MIME=APPLICATION/PDF, charset=, encoding=BASE64, size=4000\n");

    // After a search the structure would be another message's: refused, nothing fetched.
    settings().searchCriteria = "ALL";
    r = run(loggedIn() + selectInbox(3, {4500}) +
            Dialogue{{tagged(5, "UID SEARCH ALL"), "* SEARCH 101\r\n" + tagged(5, "OK")}, logout(6)});
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.err.find("Could not show the body structure of message (1/101)"), std::string::npos) << r.err;
}

// Create, delete and list come before the selection; the listing writes the names only. A
// failed step is reported with the server's answer and fails the job, which goes on.
TEST_F(ImapReceive, FolderStepsInOrder) {
    RunSettings& s = settings();
    s.createFolder = "Neu & alt";
    s.deleteFolder = "Old";
    s.folderPattern = "%";
    s.mailboxName = "Archive";
    s.copyTo = "Entw\xC3\xBCrfe";
    s.quiet = s.brief = 1;
    s.firstMessage = s.lastMessage = 2;
    JobRun r = run(loggedIn() +
                   Dialogue{ok(3, "CREATE \"Neu &- alt\""),
                            {tagged(4, "DELETE \"Old\""), tagged(4, "NO [NONEXISTENT] No such folder")},
                            {tagged(5, "LIST \"\" \"%\""),
                             "* LIST (\\HasNoChildren) \".\" INBOX\r\n* LIST (\\Noselect) \".\" Shared\r\n"
                             "* LIST (\\HasNoChildren) \".\" \"Entw&APw-rfe\"\r\n" +
                                 tagged(5, "OK List done")},
                            {tagged(6, "SELECT \"Archive\""), "* 2 EXISTS\r\n" + tagged(6, "OK [READ-WRITE] done")},
                            {tagged(7, "FETCH 1:2 (UID RFC822.SIZE)"),
                             "* 1 FETCH (UID 7 RFC822.SIZE 5)\r\n* 2 FETCH (UID 9 RFC822.SIZE 6)\r\n" + tagged(7, "OK")},
                            ok(8, "COPY 2 \"Entw&APw-rfe\""),
                            peekHeader(9, 2, 9, kApple),
                            logout(10)});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "INBOX\nEntw\xC3\xBCrfe\n");
    EXPECT_EQ(r.err, "Could not delete folder: 'Old', error= -1\n4 NO [NONEXISTENT] No such folder\n");
}

TEST_F(ImapReceive, AFolderThatCannotBeSelectedEndsTheJob) {
    settings().mailboxName = "Nowhere";
    settings().deleteRequested = 1;
    settings().brief = 1;
    JobRun r = run(loggedIn() + Dialogue{{tagged(3, "SELECT \"Nowhere\""), tagged(3, "NO Mailbox doesn't exist")}, logout(4)});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not select folder: 'Nowhere', error= -1\n3 NO Mailbox doesn't exist\n");
}

// A value with a line break never reaches the server: the client refuses it, the job says what
// could not be done and fails.
TEST_F(ImapReceive, ValuesWithLineBreaksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(RunSettings&)> set;
        Dialogue dialogue;
        std::string errorLine;
    };
    const Dialogue emptyInbox = loggedIn() + selectInbox(3, {});
    const std::vector<Case> cases = {
        {"folder to create", [](RunSettings& s) { s.createFolder = "A\r\nB"; }, emptyInbox + Dialogue{logout(4)},
         "Could not create folder: 'A\\r\\nB', error= -2"},
        {"folder to delete", [](RunSettings& s) { s.deleteFolder = "A\nB"; }, emptyInbox + Dialogue{logout(4)},
         "Could not delete folder: 'A\\nB', error= -2"},
        {"folder to select", [](RunSettings& s) { s.mailboxName = "INBOX\r\n4 DELETE INBOX"; }, loggedIn() + Dialogue{logout(3)},
         "Could not select folder: 'INBOX\\r\\n4 DELETE INBOX', error= -2"},
        {"folder to copy into", [](RunSettings& s) { s.copyTo = "X\r"; s.quiet = s.brief = 1; },
         loggedIn() + selectInbox(3, {10}) + Dialogue{peekHeader(5, 1, 101, kApple), logout(6)},
         "Could not copy message #1 to folder: 'X\\r', error= -2"},
        {"search criteria", [](RunSettings& s) { s.searchCriteria = "ALL\r\n5 DELETE INBOX"; },
         emptyInbox + Dialogue{logout(4)}, "Could not search messages: 'ALL\\r\\n5 DELETE INBOX', error= -2"},
        {"sort criteria", [](RunSettings& s) { s.sortCriteria = "DATE\n"; }, emptyInbox + Dialogue{logout(4)},
         "Could not sort messages: 'DATE\\n', error= -2"},
        {"user name", [](RunSettings& s) { s.user = "al\r\nice"; }, Dialogue{capability(1), logout(2)},
         "Could not log in as 'al\r\nice' to: 127.0.0.1:"},
        {"password", [](RunSettings& s) { s.password = "pw\n"; }, Dialogue{capability(1), logout(2)},
         "Could not log in as 'alice' to: 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set(settings());
        clientErrors.clear();
        JobRun r = run(c.dialogue);
        EXPECT_EQ(r.result, 1);
        EXPECT_NE(r.err.find(c.errorLine), std::string::npos) << r.err;
        ASSERT_EQ(clientErrors.size(), 1u);
        EXPECT_NE(clientErrors[0].find("nothing was sent to the server"), std::string::npos) << clientErrors[0];
    }
}

// An empty folder with "-idle:" waits in IDLE, also past quiet waits and news that bring no
// message; the new message ends the wait, the folder is selected again and the message shown.
TEST_F(ImapReceive, IdleEndsWithANewMessage) {
    settings().idleSeconds = 1;
    const std::string message = kApple + "new mail\r\n";
    const Dialogue before = loggedIn() + selectInbox(3, {}) + Dialogue{{tagged(4, "IDLE"), "+ idling\r\n"}};
    const Dialogue after = Dialogue{{"DONE\r\n", "* 1 RECENT\r\n" + tagged(4, "OK Idle completed")}} +
                           selectInbox(5, {static_cast<int>(message.size())}) +
                           Dialogue{fetchWhole(7, 1, 101, message), logout(8)};
    testsupport::ServerScript script = imaptest::scriptOf(before);
    script.pause(std::chrono::milliseconds(1500)).send("* 0 RECENT\r\n").pause(std::chrono::milliseconds(300));
    script.send("* 1 EXISTS\r\n");
    playOn(script, after);
    JobRun r = run(script, imaptest::commandsOf(before) + imaptest::commandsOf(after));
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out, "There are 1 messages waiting (" + std::to_string(message.size()) +
                         " bytes)\n1. Apple\nDate: [unknown]\nFrom: ann@example.test\nTo: me@x\n\nnew mail\n\n\n\n");
}

// A wait that cannot happen is reported instead of turning into a busy loop: no IDLE on the
// server (the job goes on and fails), or a connection lost while waiting (the job ends).
TEST_F(ImapReceive, IdleThatCannotWaitIsReported) {
    settings().idleSeconds = 5;
    const Dialogue noIdle = Dialogue{capability(1), imaptest::login(2, "IMAP4rev1 SORT")} + selectInbox(3, {}) + Dialogue{logout(4)};
    JobRun r = run(noIdle);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "There are 0 messages waiting (0 bytes)\n");
    EXPECT_EQ(r.err, "Could not wait for new mail: the server does not offer IDLE\n");

    const Dialogue lost = loggedIn() + selectInbox(3, {}) + Dialogue{{tagged(4, "IDLE"), "+ idling\r\n"}};
    testsupport::ServerScript script = imaptest::scriptOf(lost);
    script.pause(std::chrono::milliseconds(200)).close();
    r = run(script, imaptest::commandsOf(lost));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not wait for new mail, error= -1\n");
}

// The message loop over three messages: whatever it does between two fetches (a fetch may go
// out while the message before is still being written), the server gets the same commands in
// the same order, and none for a message outside the range.
struct LoopCase {
    std::string name;
    std::function<void(RunSettings&, const std::string& saveFile)> set;
    Dialogue exchanges;  // after SELECT: from tag 5 on, the LOGOUT included
    std::string out;
    std::string saved;  // what the save file must hold ("" for none)
};

class ImapReceiveLoop : public ImapReceive, public testing::WithParamInterface<LoopCase> {};

const std::string kFirst = kApple + "apple body\r\n";
// The parser keeps one CR of "\r\r\n" (and a lone CR); "-raw" output makes the pair a LF, the
// save file keeps it.
const std::string kSecond = kBanana + "banana\r\r\nbo\rdy\r\n";
const std::string kThird = header("Cherry", "ann@example.test") + "cherry body\r\n";

std::string withLf(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}
const std::string kSecondShown = withLf(kBanana) + "banana\nbo\rdy\n";
const std::string kSecondSaved = withLf(kBanana) + "banana\r\nbo\rdy\n";

TEST_P(ImapReceiveLoop, SameCommandsInTheSameOrder) {
    const LoopCase& c = GetParam();
    receivetest::TempFolder dir;
    const std::string saveFile = dir.file("saved.txt");
    RunSettings& s = settings();
    s.raw = 1;
    s.quiet = 1;
    c.set(s, saveFile);
    JobRun r = run(loggedIn() +
                   selectInbox(3, {static_cast<int>(kFirst.size()), static_cast<int>(kSecond.size()),
                                   static_cast<int>(kThird.size())}) +
                   c.exchanges);
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(receivetest::readFile(saveFile), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ImapReceiveLoop,
    testing::Values(
        LoopCase{"ToTheConsole", [](RunSettings&, const std::string&) {},
                 {fetchWhole(5, 1, 101, kFirst), fetchWhole(6, 2, 102, kSecond), fetchWhole(7, 3, 103, kThird), logout(8)},
                 withLf(kFirst) + "\n\n" + kSecondShown + "\n\n" + withLf(kThird) + "\n\n", ""},
        LoopCase{"IntoTheSaveFile", [](RunSettings& s, const std::string& file) { s.messageFile = Str(file); },
                 {fetchWhole(5, 1, 101, kFirst), fetchWhole(6, 2, 102, kSecond), fetchWhole(7, 3, 103, kThird), logout(8)},
                 "", withLf(kFirst) + kSecondSaved + withLf(kThird)},
        LoopCase{"RangeEndingBeforeTheLast", [](RunSettings& s, const std::string&) { s.lastMessage = 2; },
                 {fetchWhole(5, 1, 101, kFirst), fetchWhole(6, 2, 102, kSecond), logout(7)},
                 withLf(kFirst) + "\n\n" + kSecondShown + "\n\n", ""},
        LoopCase{"DeletionAfterEachMessage",
                 [](RunSettings& s, const std::string& file) {
                     s.messageFile = Str(file);
                     s.deleteRequested = 1;
                 },
                 {fetchWhole(5, 1, 101, kFirst), ok(6, "UID STORE 101 +FLAGS (\\Deleted)"), fetchWhole(7, 2, 102, kSecond),
                  ok(8, "UID STORE 102 +FLAGS (\\Deleted)"), fetchWhole(9, 3, 103, kThird),
                  ok(10, "UID STORE 103 +FLAGS (\\Deleted)"), logout(11)},
                 "", withLf(kFirst) + kSecondSaved + withLf(kThird)},
        LoopCase{"SenderFilterBeforeEachMessage", [](RunSettings& s, const std::string&) { s.senderPattern = "*ann*"; },
                 {peekHeader(5, 1, 101, kApple), fetchWhole(6, 1, 101, kFirst), peekHeader(7, 2, 102, kBanana),
                  peekHeader(8, 3, 103, header("Cherry", "ann@example.test")), fetchWhole(9, 3, 103, kThird), logout(10)},
                 withLf(kFirst) + "\n\n" + withLf(kThird) + "\n\n", ""}),
    [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST_F(ImapReceive, AFailedFetchEndsTheJobWithNumberAndUid) {
    settings().deleteRequested = 1;
    JobRun r = run(loggedIn() + selectInbox(3, {10, 20}) +
                   Dialogue{{tagged(5, "UID FETCH 101 (UID FLAGS BODY[])"), tagged(5, "NO Message is gone")}, logout(6)});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "Could not retrieve message (1/101), error= -1\n");
}

}  // namespace
