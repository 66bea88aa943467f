// The receive job over a scripted mailbox: what it shows, what it keeps and what it deletes.
#include "receive/receive_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "receive/file_mailbox.h"
#include "receive/mailbox.h"
#include "receive_test_support.h"
#include "run_cycle.h"
#include "run_settings.h"

using receivetest::readFile;
using receivetest::TempFolder;

namespace {

// One scripted message. Only the body counts towards its size, and there is no date, which is why
// the listings expect "Date: [unknown]".
struct FakeMessage {
    std::string subject;
    std::string from;
    std::string to;
    std::string body;
    std::vector<MessagePart> parts;
    std::string notificationTo;
};

// A mailbox whose messages are given by the test; it records the calls the driver makes.
class FakeMailbox : public Mailbox {
public:
    std::vector<FakeMessage> messages;
    // 1 is success; a test puts 0 or a negative number here to make that step fail.
    int openResult = 1;
    int loginResult = 1;
    int deleteResult = 1;
    int openCalls = 0;
    int disconnects = 0;
    // Message numbers in the order of the calls. Failed calls are recorded too, so these lists
    // show what was attempted, not what worked.
    std::vector<int> retrieved;
    std::vector<int> deleted;

    int Open(const Str&, const Str&, const Str&, int) override {
        ++openCalls;
        return openResult;
    }
    int Login(const Str&, const Str&) override {
        // The total over all messages, 11 + 12 = 23 for the fixture's two, which is the number the
        // tests expect in the "messages waiting" line. Retrieve later overwrites it with the size
        // of one message.
        currentLength = 0;
        for (const FakeMessage& m : messages) currentLength += static_cast<std::int64_t>(m.body.size());
        // The driver is expected to print this line after its own message when the login fails.
        if (loginResult < 1) response_ = "-ERR no such user";
        return loginResult;
    }
    int MessageCount() override { return static_cast<int>(messages.size()); }
    int MessageSize(int n) override {
        // Message numbers start at 1, so message n is at index n - 1. A number outside the mailbox
        // has size 0 and never reaches the vector.
        return n >= 1 && n <= MessageCount() ? static_cast<int>(messages[n - 1].body.size()) : 0;
    }
    int Retrieve(int n) override {
        // Recorded before the range check, so even a request for message 0 would leave a trace.
        // MessageNumberZeroShowsEmptyHeaders relies on that when it expects an empty list.
        retrieved.push_back(n);
        if (n < 1 || n > MessageCount()) return -1;
        const FakeMessage& m = messages[n - 1];
        // Comes before the assignments, so that a field not set below, such as the date, does not
        // carry over from the message before.
        ClearMessage();
        subject_ = Str(m.subject);
        from_ = Str(m.from);
        to_ = Str(m.to);
        notificationTo_ = Str(m.notificationTo);
        bodyText_ = m.body;
        currentLength = static_cast<std::int64_t>(m.body.size());
        // Parts are handed over only when the driver asked for them. Without extraction, message 2
        // is therefore displayed with no attachment line.
        if (extractParts) parts_ = m.parts;
        nextPart_ = 0;
        return 1;
    }
    int DeleteMessage(int n) override {
        deleted.push_back(n);
        return deleteResult;
    }
    // Counted here so that a test can check that an opened session is closed once and that one
    // which never opened is not closed at all.
    int Disconnect() override {
        ++disconnects;
        return Mailbox::Disconnect();
    }
};

MessagePart part(const char* name, const char* type, std::string data) {
    MessagePart p;
    p.data = std::move(data);
    // A null name leaves the part unnamed, and the driver shows an unnamed text part inline
    // instead of listing it as an attachment.
    if (name) p.name = name;
    p.contentType = type;
    return p;
}

struct JobRun {
    int result;
    std::string out;
    std::string err;
};

// Runs the job with settings_ over box, a mailbox of two messages. A test changes either of them
// and then calls run(). Both are new for each test, but inside one test the calls recorded in box
// add up over several runs, so a test that runs the job again clears the lists it checks.
class ReceiveDriver : public testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        RunSettings& s = settings();
        s.user = "alice";
        s.password = "secret";
        s.pop3Host = "mail.test";
        s.pop3Port = "110";
        // Message 1 has no part and message 2 has one, so a failing extraction affects only the
        // second. The data has a zero byte in the middle and needs its explicit length: without it
        // the string would end after two bytes.
        box.messages = {
            {"Report1", "Ann <ann@example.org>", "me@x", "first body\n", {}, ""},
            {"Other", "bob@else.org", "me@x", "second body\n",
             {part("data.bin", "application/octet-stream", std::string("\x01\x02\0\x03", 4))}, ""},
        };
    }
    void TearDown() override { resetSettings(); }

    // The settings of the job: the test's own record.
    RunSettings& settings() { return settings_; }
    // Without the leading :: the name would find this method, which takes no argument, and the
    // call would not compile.
    void resetSettings() { ::resetSettings(settings_); }

    // Fresh settings for a file mailbox over host (a message file, or a folder with port as the
    // pattern), logged in without a password.
    RunSettings& fileMailboxSettings(const std::string& host, const char* port) {
        // Starts from fresh settings because tests call this once per pass of a loop, and nothing
        // of the previous pass may stay.
        resetSettings();
        RunSettings& s = settings();
        s.user = s.password = kMailPlaceholder;
        s.preauth = 1;
        s.pop3Host = Str(host);
        s.pop3Port = port;
        return s;
    }

    // The job over a mailbox, with its exit code.
    int receiveFrom(Mailbox& mailbox) { return exitCode(::receiveFrom(settings_, mailbox)); }

    // Works on box only; tests that use a FileMailbox do their own capturing. Both captures are
    // ended before returning, so run() can be called again in the same test.
    JobRun run() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = receiveFrom(box);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {result, out, err};
    }

    RunSettings settings_;
    FakeMailbox box;
};

}  // namespace

TEST_F(ReceiveDriver, MissingCredentialsStopBeforeConnecting) {
    settings().user = "";
    JobRun r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "Missing userid\n");

    settings().user = "alice";
    settings().password = "";
    settings().logFile = "log.txt";  // no prompt when the output goes into a log
    r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "Missing password\n");
    // The counter was not reset between the two runs, so 0 shows that neither of them connected.
    EXPECT_EQ(box.openCalls, 0);
}

TEST_F(ReceiveDriver, OpenIsTriedRetriesPlusOneTimes) {
    // Two retries come after the first attempt, so Open is called 1 + 2 = 3 times, while the error
    // is reported once, after the last.
    settings().retries = 2;
    box.openResult = -10061;
    JobRun r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(box.openCalls, 3);
    EXPECT_EQ(r.err, "Could not connect to: mail.test:110, error= -10061\n");
    EXPECT_EQ(box.disconnects, 0);
}

TEST_F(ReceiveDriver, AFailedLoginShowsTheServerLineAndDisconnects) {
    box.loginResult = -1;
    JobRun r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "Could not log in as 'alice' to: mail.test:110\n-ERR no such user\n");
    // Unlike a failed Open, a failed login leaves a connection behind, and that must be closed.
    EXPECT_EQ(box.disconnects, 1);
    EXPECT_TRUE(box.retrieved.empty());
}

TEST_F(ReceiveDriver, BriefListingAndFullListing) {
    settings().brief = 1;
    settings().showSize = 1;
    JobRun r = run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out,
              "There are 2 messages waiting (23 bytes)\n"
              "1. Report1\nDate: [unknown]\nFrom: Ann <ann@example.org>\nTo: me@x\nSize: 11 bytes\n\n"
              "2. Other\nDate: [unknown]\nFrom: bob@else.org\nTo: me@x\nSize: 12 bytes\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.retrieveMode, 1);

    resetSettings();
    // The reset took the credentials away, and the job stops without them. The host is not set
    // again because FakeMailbox ignores what Open is given.
    settings().user = settings().password = "x";
    // The number shown is the place within the chosen range, not the number in the mailbox: with
    // the range 2 to 2, message 2 is listed as "1.".
    settings().firstMessage = settings().lastMessage = 2;
    r = run();
    EXPECT_EQ(r.out,
              "There are 2 messages waiting (23 bytes)\n"
              "1. Other\nDate: [unknown]\nFrom: bob@else.org\nTo: me@x\n\nsecond body\n\n\n\n");
}

TEST_F(ReceiveDriver, MessageNumberZeroShowsEmptyHeaders) {
    settings().firstMessage = settings().lastMessage = 0;
    JobRun r = run();
    EXPECT_EQ(r.result, 0);
    // Nothing is fetched for number 0, so the header values are empty and not "[unknown]", which
    // is what a fetched message without a date shows.
    EXPECT_EQ(r.out, "There are 2 messages waiting (23 bytes)\n1. \nDate: \nFrom: \nTo: \n\n\n\n\n");
    EXPECT_TRUE(box.retrieved.empty());
}

TEST_F(ReceiveDriver, SkippedMessagesStillCount) {
    settings().senderPattern = "*else*";
    settings().brief = 1;
    JobRun r = run();
    EXPECT_EQ(r.out, "There are 2 messages waiting (23 bytes)\n"
                     "2. Other\nDate: [unknown]\nFrom: bob@else.org\nTo: me@x\n\n");
}

TEST_F(ReceiveDriver, ExitWithCountSaysNothing) {
    settings().exitWithCount = 1;
    JobRun r = run();
    // The exit code is the number of messages here, so 2 is no error.
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.disconnects, 1);
}

// Covers two ways to delete. With a command, each message is handled and then deleted, reported as
// "#1"; with brief and no command, the range is deleted without fetching, reported as "# 1".
TEST_F(ReceiveDriver, DeletionLinesWithAndWithoutBrief) {
    settings().deleteRequested = 1;
    settings().quiet = 0;
    settings().exitWithCount = 0;
    // A command that succeeds, since a failing one would keep the messages from being deleted.
    settings().execCommand = "true";
    JobRun r = run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "Deleted message #1\nDeleted message #2\n");
    EXPECT_EQ(box.deleted, (std::vector<int>{1, 2}));

    // box still holds the calls of the first run, which would otherwise be mixed into the checks
    // below.
    box.deleted.clear();
    box.retrieved.clear();
    settings().execCommand = "";
    settings().brief = 1;
    r = run();
    EXPECT_EQ(r.out, "Deleted message # 1\nDeleted message # 2\n");
    EXPECT_EQ(box.deleted, (std::vector<int>{1, 2}));
    EXPECT_TRUE(box.retrieved.empty()) << "range deletion fetches nothing";
}

TEST_F(ReceiveDriver, ARefusedDeletionEndsTheJob) {
    settings().deleteRequested = 1;
    settings().brief = 0;
    settings().quiet = 1;
    box.deleteResult = 0;
    JobRun r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "Could not delete message, error= 0\n");
    // Message 2 is not tried after the refusal. The range deletion, which runs with brief set,
    // goes on to the remaining messages instead.
    EXPECT_EQ(box.deleted, std::vector<int>{1});
    EXPECT_EQ(box.disconnects, 1);
}

// Never lose mail: whatever was asked for a message must have worked before it is deleted.
TEST_F(ReceiveDriver, AMessageIsDeletedOnlyWhenEverythingAskedForItWorked) {
    TempFolder dir;
    const std::string readOnly = dir.file("readonly");
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0500);
    // Root may write into a folder of mode 0500, so the last check of this test cannot fail as
    // intended for that user and is left out.
    const bool rootWritesAnywhere = ::geteuid() == 0;

    struct Case {
        const char* what;
        std::function<void(RunSettings&)> set;
        std::vector<int> deleted;  // of messages 1 (no attachment) and 2 (one attachment)
        // Text expected on standard error, or null when the whole job is to succeed.
        const char* errorPart;
    };
    // Which messages go depends on whom the failure touches. A missing extraction folder hurts
    // only message 2, so message 1 is still deleted; a save file, harvest file or command that
    // fails does so for both, and nothing is deleted.
    const std::vector<Case> cases = {
        {"extraction into a missing folder",
         [&](RunSettings& s) { s.extract = 1; s.extractDir = Str(dir.file("missing")); },
         {1}, "Could not create attachment file: '"},
        {"a save file that cannot be opened",
         [&](RunSettings& s) { s.messageFile = Str(dir.file("missing/save.txt")); },
         {}, "Could not open file: '"},
        {"a save file whose attachment cannot be written",
         [&](RunSettings& s) {
             s.messageFile = Str(dir.file("save.txt"));
             s.extract = 1;
             s.extractDir = Str(dir.file("missing"));
         },
         {1}, "Could not create attachment file: '"},
        {"a command that fails", [&](RunSettings& s) { s.execCommand = "false"; }, {},
         "Could not run command on message #1: 'false', exit status= 1"},
        {"a harvest file that cannot be opened",
         [&](RunSettings& s) { s.harvestFile = Str(dir.file("missing/harvest.txt")); }, {},
         "Could not open harvest file: '"},
        {"everything working",
         [&](RunSettings& s) {
             // The save file has a name of its own, because the cases share one folder and an
             // earlier one already wrote to save.txt. The contents checked after the loop are
             // therefore from this case alone.
             s.extract = 1;
             s.extractDir = Str(dir.path());
             s.messageFile = Str(dir.file("all.txt"));
             s.harvestFile = Str(dir.file("harvest.txt"));
         },
         {1, 2}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts afresh, or the failing path of one would still be set in the next.
        resetSettings();
        RunSettings& s = settings();
        s.user = s.password = "x";
        s.deleteRequested = 1;
        s.quiet = 1;
        c.set(s);
        box.deleted.clear();
        JobRun r = run();
        EXPECT_EQ(box.deleted, c.deleted);
        if (c.errorPart) {
            EXPECT_EQ(r.result, 1);
            EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("was not deleted"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.result, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_EQ(readFile(dir.file("data.bin")), std::string("\x01\x02\0\x03", 4));
    EXPECT_EQ(readFile(dir.file("all.txt")), "first body\nsecond body\nAttachment: data.bin (4 bytes)\n");
    EXPECT_EQ(readFile(dir.file("harvest.txt")), "Ann <ann@example.org>\nbob@else.org\n");

    if (rootWritesAnywhere) return;
    resetSettings();
    settings().user = settings().password = "x";
    settings().deleteRequested = 1;
    settings().extract = 1;
    settings().extractDir = Str(readOnly);
    box.deleted.clear();
    // The folder exists this time but refuses new files. Message 1 has nothing to extract and is
    // deleted, while message 2 stays.
    JobRun r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(box.deleted, std::vector<int>{1});
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST_F(ReceiveDriver, ExtractedPartsAreListedWithTheirFinalNames) {
    TempFolder dir;
    // Takes the name before the job runs, so the extracted part has to become Copy1_data.bin, and
    // the listing must show that name and not the one in the message.
    receivetest::writeFile(dir.file("data.bin"), "older file");
    RunSettings& s = settings();
    s.extract = 1;
    s.extractDir = Str(dir.path());
    s.unique = 1;
    s.firstMessage = s.lastMessage = 2;
    // Index 1 is message 2, the only one in the range. The added part has no name, so it is
    // expected as text after the attachment line and not as a file.
    box.messages[1].parts.push_back(part(nullptr, "text/plain", "inline text"));
    JobRun r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(r.out,
              "There are 2 messages waiting (23 bytes)\n"
              "1. Other\nDate: [unknown]\nFrom: bob@else.org\nTo: me@x\n\nsecond body\n\n"
              "Attachment: Copy1_data.bin (4 bytes) (application/octet-stream)\n"
              "\ninline text\n\n\n");
    EXPECT_EQ(readFile(dir.file("data.bin")), "older file");
    EXPECT_EQ(readFile(dir.file("Copy1_data.bin")), std::string("\x01\x02\0\x03", 4));
}

// A sender's header values never reach the terminal with its control characters: not as they
// stand in the message, not once encoded words are decoded, in the listing and the full display.
TEST_F(ReceiveDriver, HeaderControlCharactersAreShownAsQuestionMarks) {
    TempFolder dir;
    receivetest::writeFile(dir.file("hostile.eml"),
                           "Subject: =?utf-8?q?Hi=1B]0;title=07_there=0D=0AFrom:_fake?= \x1b[31mred\n"
                           "From: \"Evil\x1b[2J\xc2\x9b" "6n\" <e@x>\n"
                           "To: me@x, =?utf-8?b?Y2Fmw6kgwpsyShsa?= <t@x>\n"
                           "Date: Mon\x7f, 1\tJan\n"
                           "\n"
                           "body\n");
    const char* const headers =
        "1. Hi?]0;title? there??From: fake ?[31mred\n"
        "Date: Mon?, 1 Jan\n"
        "From: \"Evil?[2J?6n\" <e@x>\n"
        "To: me@x, caf\xc3\xa9 ?2J?? <t@x>\n";
    for (int brief : {1, 0}) {
        SCOPED_TRACE(brief ? "listing" : "full display");
        RunSettings& s = fileMailboxSettings(dir.file("hostile.eml"), "");
        // Encoded words are decoded first, which brings out control characters that were plain
        // text in the file.
        s.decodeHeaders = 1;
        s.brief = brief;
        FileMailbox files;
        testing::internal::CaptureStdout();
        const int result = receiveFrom(files);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        // For a message file the total is the size of the whole file, headers included, where
        // FakeMailbox counts bodies only.
        const auto size = std::filesystem::file_size(dir.file("hostile.eml"));
        EXPECT_EQ(out, "There are 1 messages waiting (" + std::to_string(size) + " bytes)\n" +
                           headers + (brief ? "\n" : "\nbody\n\n\n\n"));
    }
}

// Extracting into the folder of a file mailbox: a part named like another message file is kept
// beside it, and the message it would have replaced is still read whole.
TEST_F(ReceiveDriver, ExtractionLeavesTheMessageFilesAlone) {
    TempFolder dir;
    const std::string second = "Subject: second\n\nsecond body\n";
    receivetest::writeFile(dir.file("m1.eml"),
                           "Subject: first\nContent-Type: multipart/mixed; boundary=b\n\n"
                           "--b\n\nfirst body\n"
                           "--b\nContent-Type: text/plain; name=\"m2.eml\"\n\nSubject: forged\n\n"
                           "--b--\n");
    // Already there when the part of the same name is extracted from m1.eml, and read only after
    // that, as the second message.
    receivetest::writeFile(dir.file("m2.eml"), second);
    RunSettings& s = fileMailboxSettings(dir.path(), ".eml");
    s.extract = 1;
    s.extractDir = Str(dir.path());
    FileMailbox files;
    testing::internal::CaptureStdout();
    const int result = receiveFrom(files);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Attachment: Copy1_m2.eml ("), std::string::npos) << out;
    // Had the part replaced the file, the second message would be listed with the subject
    // "forged".
    EXPECT_NE(out.find("2. second\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir.file("m2.eml")), second);
}

// A message file's named parts go to their files while it is read; the listing still reports
// every part in its place, the inline text from memory, and a file that could not be made with
// its failure line where that part is listed. The message is then not received whole.
TEST_F(ReceiveDriver, StreamedPartsAreListedInTheirPlace) {
    TempFolder dir;
    receivetest::writeFile(dir.file("m.eml"),
                           "Subject: parts\nContent-Type: multipart/mixed; boundary=b\n\n"
                           "--b\n\nbody text\n"
                           "--b\nContent-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n\n"
                           "AAECAw==\n"
                           "--b\nContent-Type: multipart/alternative; boundary=alt\n\n"
                           "--alt\nContent-Type: text/plain\n\nplain\n"
                           "--alt\nContent-Type: text/html; name=\"page.html\"\n\n<p>html</p>\n"
                           "--alt--\n"
                           "--b\nContent-Type: text/plain\n\ninline text\n"
                           "--b\nContent-Type: text/plain; name=\"b.txt\"\n\nfile text\n"
                           "--b--\n");
    const std::string folder = dir.file("parts");
    std::filesystem::create_directory(folder);
    // After the inner closing boundary the outer one is read as a header line, so the inline
    // text stands outside every part: in the body.
    const char* const listing =
        "1. parts\nDate: [unknown]\nFrom: [unknown]\nTo: [unknown]\n\n"
        "inline text\n\n"
        "\nbody text\n"
        "Attachment: a.bin (4 bytes) (application/octet-stream)\n"
        "\nplain\n"
        "Attachment: b.txt (9 bytes) (text/plain)\n\n";
    // The listing must be the same in both passes: parts keep their order and their byte counts
    // even when no file could be made for them.
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "into the folder" : "into a missing folder");
        RunSettings& s = fileMailboxSettings(dir.file("m.eml"), "");
        s.extract = 1;
        s.extractDir = Str(writable ? folder : dir.file("missing"));
        FileMailbox files;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = receiveFrom(files);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Searched for inside the output because the line with the number of waiting messages
        // comes before it.
        EXPECT_NE(out.find(listing), std::string::npos) << out;
        if (writable) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(readFile(folder + "/a.bin"), std::string("\0\1\2\3", 4));
            // The line break before a boundary belongs to the boundary, so the part is 9 bytes
            // long and does not end in a newline.
            EXPECT_EQ(readFile(folder + "/b.txt"), "file text");
            EXPECT_FALSE(std::filesystem::exists(folder + "/page.html"));  // the alternative not wanted
        } else {
            EXPECT_EQ(result, 1);
            const std::string missing = dir.file("missing");
            // One line for each part that was to become a file, in the order of the message.
            // page.html is not among them, since the plain alternative was chosen over it.
            EXPECT_EQ(err, "Could not create attachment file: '" + missing + "/a.bin': No such file or directory\n"
                           "Could not create attachment file: '" + missing + "/b.txt': No such file or directory\n");
        }
    }
}
