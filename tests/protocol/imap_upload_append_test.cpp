// APPEND: the message is composed into memory and announced with its exact size; its bytes go out
// only after the server's continuation request, unchanged (no dot-stuffing, no "." line); the
// tagged completion decides, and APPENDUID is recorded when the server announced UIDPLUS. A
// refusal, before or after the literal, is a failure and leaves the session usable.
#include "protocol/imap_upload_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace imaptest {
namespace {

namespace fs = std::filesystem;

// LOGOUT is tag 4 after CAPABILITY, LOGIN and one APPEND, so this answer fits sessions that store
// a single message.
const std::string kBye = "* BYE logging out\r\n4 OK done\r\n";

// Greeting, CAPABILITY, LOGIN, then the APPEND line answered with reply; the literal and the
// LOGOUT behind it are taken whole.
ServerScript appendAnswered(const std::string& reply, const std::string& capabilities = kCapabilities) {
    ServerScript script = loggedIn(capabilities);
    // The size isn't known in advance, so the APPEND line is read without being compared. Reading
    // up to the LOGOUT line rather than by the announced count means a wrong size shows up in the
    // comparison afterwards and not as a server stuck waiting for bytes.
    script.readLine().send(reply).readUntil("4 LOGOUT\r\n").send(kBye);
    return script;
}

// Owns one file in the temporary directory for as long as the object lives, so a test must keep it
// in scope until the client has read the attachment.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the six X in place, hence a writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "zelkor-imap-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        // The descriptor served to create a file with a unique name; the content is written
        // through a stream instead.
        if (fd >= 0) ::close(fd);
        path_ = pattern;
        // Binary mode keeps the bytes as given. The unnamed stream is closed at the end of the
        // statement, so the content is in the file before the path is used.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() {
        // The overload with an error code does not throw, which a destructor must not do; a file
        // that is already gone is ignored.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct LiteralCase {
    std::string name;
    bool withAttachment;
};

class LiteralTest : public ImapUploadTest, public ::testing::WithParamInterface<LiteralCase> {};

TEST_P(LiteralTest, ExactSizeAfterTheContinuationUnstuffedAndUnterminated) {
    // The continuation and the completion are sent together, so the client may already hold the "3
    // OK" line while it is still sending the literal and must keep it for later.
    start(appendAnswered("+ go ahead\r\n3 OK [APPENDUID 7 42] APPEND completed\r\n"));
    client_.quotedPrintable = 0;  // the body's dots reach the wire as they are
    // Binary content with lines that begin with '.' and a lone "." line.
    std::string content = "..dots\r\n.\r\n";
    // 7 and 256 have no common factor, so i * 7 reduced to a byte runs through all 256 values
    // within 256 steps, NUL, CR and LF among them.
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
    TempFile attachment(content);
    if (GetParam().withAttachment) {
        ASSERT_EQ(client_.AddAttachment(Str(attachment.path())), 1);
    }
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    ASSERT_TRUE(client_.SetFolder(Str("Sent")));
    EXPECT_EQ(send(), 1);
    // In APPENDUID the folder's UIDVALIDITY comes first and the message's UID second; swapped,
    // these two checks would fail.
    EXPECT_EQ(client_.uidValidity, 7u);
    EXPECT_EQ(client_.uid, 42u);
    finish();

    const Append append = findAppend(server_->received());
    ASSERT_TRUE(append.found) << server_->received();
    // The number is taken from the command itself, so this line checks the form of the command:
    // tag, quoted folder, flag and a size without a sign or blanks. Whether the size is right is
    // seen from what follows the literal.
    EXPECT_EQ(append.command, "3 APPEND \"Sent\" (\\Seen) {" + std::to_string(append.announced) + "}\r\n");
    // The announced size is exactly what came before the CR LF that ends the command.
    EXPECT_EQ(append.after, "\r\n4 LOGOUT\r\n");
    const std::string& message = append.literal;
    EXPECT_TRUE(message.starts_with("To: you@example.test\r\n")) << message;
    EXPECT_TRUE(contains(message, "\r\nSubject: Stored copy\r\n"));
    EXPECT_FALSE(contains(message, "hidden@example.test"));
    // The body has a line that begins with one dot. SMTP would double that dot and end the message
    // with a line holding a single one; in a literal both would be stored as part of the message.
    EXPECT_FALSE(contains(message, "..A line"));
    EXPECT_FALSE(message.ends_with("\r\n.\r\n"));
    EXPECT_TRUE(message.ends_with("\r\n\r\n")) << message.substr(message.size() - 20);
    if (GetParam().withAttachment) {
        EXPECT_TRUE(contains(message, "Content-Type: multipart/mixed"));
        EXPECT_TRUE(contains(message, "\r\n.A line that starts with a dot\r\n.\r\nLast line.\r\n"));
        EXPECT_GT(message.size(), content.size());
    } else {
        // A single part puts the body directly behind the blank line that ends the header, with
        // its dots unchanged.
        EXPECT_TRUE(message.ends_with("\r\n\r\n" + kBody + "\r\n\r\n")) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LiteralTest,
                         ::testing::Values(LiteralCase{"SinglePart", false}, LiteralCase{"WithAttachment", true}),
                         [](const ::testing::TestParamInfo<LiteralCase>& info) { return info.param.name; });

// What the server says after the literal decides the result; the session goes on either way.
struct CompletionCase {
    std::string name;
    std::string capabilities;
    std::string reply;  // to the APPEND line: the continuation and what follows the literal
    // 1 for a stored message, otherwise kAppendRefused; the numbers below stay 0 when no APPENDUID
    // was recorded.
    int result;
    std::uint32_t uid;
    std::uint32_t uidValidity;
};

class CompletionTest : public ImapUploadTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, DecidesTheResult) {
    const CompletionCase& c = GetParam();
    start(appendAnswered(c.reply, c.capabilities));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    EXPECT_EQ(send(), c.result);
    EXPECT_EQ(client_.uid, c.uid);
    EXPECT_EQ(client_.uidValidity, c.uidValidity);
    finish();
    // In these cases "+" always comes first, so the literal must have gone out even where the
    // completion then refuses it.
    EXPECT_TRUE(findAppend(server_->received()).found);
}

// The answer to CAPABILITY, tag 1, without UIDPLUS in the list.
const std::string kNoUidPlus = "* CAPABILITY IMAP4rev1\r\n1 OK done\r\n";

// The first two cases get the same completion, [APPENDUID 99 1234]: with UIDPLUS announced the
// client records 1234 and 99, without it both stay 0 although the result is 1. Untagged lines
// before the completion are skipped. "9 OK" is no success because the APPEND has tag 3, and "NO
// this is not OK" is a refusal because the status word after the tag decides, not the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(
        CompletionCase{"Stored", kCapabilities, "+ go\r\n3 OK [APPENDUID 99 1234] done\r\n", 1, 1234, 99},
        CompletionCase{"StoredWithoutUidPlus", kNoUidPlus, "+ go\r\n3 OK [APPENDUID 99 1234] done\r\n", 1, 0, 0},
        CompletionCase{"UntaggedLinesFirst", kCapabilities,
                       "+ go\r\n* 3 EXISTS\r\n* 1 RECENT\r\n3 OK [APPENDUID 5 6] done\r\n", 1, 6, 5},
        CompletionCase{"AnotherTag", kCapabilities, "+ go\r\n9 OK done\r\n", ImapUploader::kAppendRefused, 0, 0},
        CompletionCase{"NoCompletion", kCapabilities, "+ go\r\n3 NO [OVERQUOTA] quota exceeded\r\n",
                       ImapUploader::kAppendRefused, 0, 0},
        CompletionCase{"NoWhoseTextSaysOk", kCapabilities, "+ go\r\n3 NO this is not OK\r\n",
                       ImapUploader::kAppendRefused, 0, 0},
        CompletionCase{"BadCompletion", kCapabilities, "+ go\r\n3 BAD broken literal\r\n",
                       ImapUploader::kAppendRefused, 0, 0}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });

TEST_F(ImapUploadTest, UidPlusAnnouncedInTheLoginCompletionIsRecorded) {
    // greeted is used in place of loggedIn because this LOGIN needs a completion of its own, one
    // that carries a new capability list.
    ServerScript script = greeted(kNoUidPlus);
    script.expectLine("2 LOGIN \"user\" \"pass\"\r\n")
        .send("2 OK [CAPABILITY IMAP4rev1 UIDPLUS MOVE] Logged in\r\n")
        .readLine()
        .send("+ go\r\n3 OK [APPENDUID 11 12] done\r\n")
        .readUntil("4 LOGOUT\r\n")
        .send(kBye);
    start(std::move(script));
    ASSERT_EQ(open(), 1);
    // The list from before the login has no UIDPLUS; the code in LOGIN's completion has to replace
    // it by the time the APPEND is answered, or the UID would be dropped.
    EXPECT_EQ(client_.uidPlusAnnounced, 0);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    EXPECT_EQ(client_.uidPlusAnnounced, 1);
    EXPECT_EQ(send(), 1);
    EXPECT_EQ(client_.uid, 12u);
    finish();
}

// A refusal instead of the continuation request: nothing of the message is sent, and the next
// command (LOGOUT) is the very next line the server hears.
struct RefusedCase {
    std::string name;
    std::string reply;
    // The tagged line as received, CR LF included.
    std::string status;
};

class RefusedAppendTest : public ImapUploadTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAppendTest, SendsNothingOfTheMessage) {
    ServerScript script = loggedIn();
    script.readLine().send(GetParam().reply);
    // LOGOUT as tag 4 is expected directly after the refusal, so any byte of the message sent in
    // between would be taken for a command and fail the script.
    start(loggedOut(script, 4));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    EXPECT_EQ(send(), ImapUploader::kAppendRefused);
    EXPECT_EQ(client_.Status(), GetParam().status);
    EXPECT_EQ(client_.messageWritten, 1);  // composed, but never sent
    finish();
    EXPECT_FALSE(contains(server_->received(), "Subject: Stored copy"));
}

// The untagged ALERT is neither a continuation nor a completion, so the client has to read on; the
// status then holds the tagged line and not the alert.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAppendTest,
    ::testing::Values(RefusedCase{"No", "3 NO [TRYCREATE] no such folder\r\n", "3 NO [TRYCREATE] no such folder\r\n"},
                      RefusedCase{"Bad", "3 BAD what\r\n", "3 BAD what\r\n"},
                      RefusedCase{"UntaggedThenNo", "* OK [ALERT] disk nearly full\r\n3 NO full\r\n", "3 NO full\r\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Servers that fail during or after the literal: never a success, never a hang.
struct BrokenCase {
    std::string name;
    // Holds just the steps that follow the APPEND line; the test adds them to a script that has
    // already logged in.
    ServerScript afterAppendLine;
};

class BrokenServerTest : public ImapUploadTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenServerTest, FailsWithinBoundedTime) {
    ServerScript script = loggedIn();
    script.readLine();
    // The steps are repeated one by one on the login script. A kind that isn't listed stops the
    // test, so a new case can't lose a step unnoticed.
    for (const ServerScript::Step& step : GetParam().afterAppendLine.steps()) {
        switch (step.kind) {
            case ServerScript::Kind::Send: script.send(step.text); break;
            case ServerScript::Kind::ReadBytes: script.readBytes(step.count); break;
            case ServerScript::Kind::Close: script.close(); break;
            case ServerScript::Kind::Reset: script.reset(); break;
            case ServerScript::Kind::StaySilent: script.staySilent(); break;
            default: FAIL() << "step kind not used here";
        }
    }
    start(std::move(script));
    // One wait of two seconds keeps the case with the silent server short, well inside the 20
    // seconds allowed below.
    client_.replyWaits = 1;
    client_.timeout = 2;
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    // 524288 bytes against the 5000 the server reads, so the connection breaks while most of the
    // literal is still to come.
    const std::string body(512 * 1024, 'x');
    const auto started = std::chrono::steady_clock::now();
    EXPECT_LT(send(body), 0);
    // Disconnect is inside the measured time because it may try to talk to a server that no longer
    // answers.
    client_.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A close and a reset reach the client differently, as an end of data and as a socket error, and
// both must end in a failure. The silent server tests the time limit, and BYE, an untagged line,
// must not be taken for leave to send.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenServerTest,
    ::testing::Values(BrokenCase{"ClosesDuringTheLiteral", ServerScript().send("+ go\r\n").readBytes(5000).close()},
                      BrokenCase{"ResetsDuringTheLiteral", ServerScript().send("+ go\r\n").readBytes(5000).reset()},
                      BrokenCase{"SilentAfterTheContinuation", ServerScript().send("+ go\r\n").staySilent()},
                      BrokenCase{"ClosesInsteadOfTheContinuation", ServerScript().close()},
                      BrokenCase{"ByeInsteadOfTheContinuation", ServerScript().send("* BYE shutting down\r\n").close()}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// ---- folders ----

struct FolderCase {
    std::string name;
    std::string folder;
    std::string argument;  // as the APPEND line carries it
};

class FolderTest : public ImapUploadTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderTest, IsQuotedAsRfc3501Requires) {
    start(appendAnswered("+ go\r\n3 OK done\r\n"));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    ASSERT_TRUE(client_.SetFolder(Str(GetParam().folder)));
    EXPECT_EQ(send(), 1);
    finish();
    const Append append = findAppend(server_->received());
    ASSERT_TRUE(append.found);
    // Quotes and backslashes in the name are escaped once each: a"b\c goes out as "a\"b\\c" inside
    // its quotes.
    EXPECT_EQ(append.command, "3 APPEND " + GetParam().argument + " (\\Seen) {" + std::to_string(append.announced) + "}\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderTest,
                         ::testing::Values(FolderCase{"Default", "INBOX", "\"INBOX\""},
                                           FolderCase{"Blanks", "Sent Items", "\"Sent Items\""},
                                           FolderCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST_F(ImapUploadTest, EightBitFolderGoesAsALiteral) {
    // 18 ASCII characters plus two bytes for the last letter make 20, so the script expects {20};
    // a count of characters would give 19 and leave a byte over.
    const std::string folder = "Gesendete Objekte \xC3\xA4";
    ServerScript script = loggedIn();
    // One command with two literals and so two continuations: the first lets the folder name
    // through, the second the message. The line read in between holds the name, the flags and the
    // message's size.
    script.expectLine("3 APPEND {" + std::to_string(folder.size()) + "}\r\n")
        .send("+ go\r\n")
        .readLine()
        .send("+ go\r\n3 OK done\r\n")
        .readUntil("4 LOGOUT\r\n")
        .send(kBye);
    start(std::move(script));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    ASSERT_TRUE(client_.SetFolder(Str(folder)));
    EXPECT_EQ(send(), 1);
    finish();
    EXPECT_TRUE(contains(server_->received(), "\r\n" + folder + " (\\Seen) {"));
}

TEST_F(ImapUploadTest, FolderWithALineBreakIsRefusedBeforeAnythingIsSent) {
    ServerScript script = loggedIn();
    // LOGOUT is expected as tag 3, the number the APPEND would have had: the refusal uses no tag.
    start(loggedOut(script, 3));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    // SetFolder accepts the name as it is; the line break is found when the message is sent.
    ASSERT_TRUE(client_.SetFolder(Str("Sent\r\n3 DELETE INBOX")));
    EXPECT_EQ(send(), ImapUploader::kRefusedLineBreak);
    EXPECT_FALSE(client_.Status().empty());
    finish();
}

TEST_F(ImapUploadTest, EmptyFolderNameKeepsTheFolder) {
    // No server is started, as SetFolder works on the client alone. An empty name is reported with
    // false and the default INBOX stays in force.
    EXPECT_FALSE(client_.SetFolder(Str("")));
    EXPECT_EQ(client_.folder, "INBOX");
    EXPECT_TRUE(client_.SetFolder(Str("Drafts")));
    EXPECT_EQ(client_.folder, "Drafts");
}

TEST_F(ImapUploadTest, ListFormStoresToo) {
    start(appendAnswered("+ go\r\n3 OK done\r\n"));
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(client_.Login(Str("user"), Str("pass")), 1);
    StrList to, cc, bcc;
    to.Push(Str("one@example.test"));
    cc.Push(Str("two@example.test"));
    bcc.Push(Str("three@example.test"));
    // The body is passed as a pointer with its length, and the recipients as three lists in place
    // of single strings.
    EXPECT_EQ(client_.SendMessageToLists(Str("me@example.test"), Str(""), to, Str("Lists"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), cc, bcc, Str("")),
              1);
    finish();
    const Append append = findAppend(server_->received());
    ASSERT_TRUE(append.found);
    EXPECT_EQ(append.after, "\r\n4 LOGOUT\r\n");
    EXPECT_TRUE(append.literal.starts_with("To: one@example.test\r\nCc: two@example.test\r\n")) << append.literal;
    // The Bcc recipient is left out of the stored text, so a reader of the folder can't see who
    // got a hidden copy.
    EXPECT_FALSE(contains(append.literal, "three@example.test"));
}

// Neither start nor open has run, so send has to report a negative result by itself instead of
// relying on a socket error.
TEST_F(ImapUploadTest, NotConnectedIsAFailure) {
    EXPECT_LT(send(), 0);
}

}  // namespace
}  // namespace imaptest
