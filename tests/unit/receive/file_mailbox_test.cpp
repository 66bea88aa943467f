// FileMailbox: message files found by path and pattern, read through the parser's input
// operations in blocks; and the block reader under it.
#include "receive/file_mailbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/byte_sink.h"

namespace {

// Message files are written into a fresh folder for each test and read back on two levels.
// MessageFileReader is driven directly for lines, bytes and peeks, while FileMailbox is taken
// through Open, which collects the matching files and their total size, and Retrieve, which parses
// one of them by its number. The parsed subject, body and parts are then read from the mailbox
// until the next Retrieve replaces them. currentLength changes its meaning on the way: the size of
// the mailbox after Open, the size of the part after NextPart.
class FileMailboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zelkor-filembox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before a reader opens it. Binary mode keeps CR LF and LF as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Every ReadLine result over the file, with pieces of at most size bytes.
    std::vector<std::string> lines(const std::string& path, int size) {
        MessageFileReader reader{Str(path)};
        std::vector<std::string> out;
        // The extra byte is a guard: ReadLine may fill all size bytes but must not put a
        // terminating NUL after them. With size 3, buffer[3] has to stay '#'.
        std::string buffer(static_cast<std::size_t>(size) + 1, '#');
        for (int got; (got = reader.ReadLine(buffer.data(), size)) > 0;) {
            EXPECT_LE(got, size);
            EXPECT_EQ(buffer[static_cast<std::size_t>(size)], '#') << "written beyond size";
            out.emplace_back(buffer.data(), static_cast<std::size_t>(got));
        }
        return out;
    }

    std::string dir_;
    FileMailbox mailbox_;
};

// One file content, the largest piece a ReadLine call may return, and the pieces expected, line
// ends included.
struct LineCase {
    std::string name;
    std::string content;
    int size;
    std::vector<std::string> lines;
};

// WithParamInterface adds only the parameter; the testing::Test base already comes in through the
// fixture.
class MessageFileReaderLineTest : public FileMailboxTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(MessageFileReaderLineTest, LinesComeAsTheConnectionGivesThem) {
    EXPECT_EQ(lines(write("m", GetParam().content), GetParam().size), GetParam().lines);
}

// A piece ends at a line feed or when size is reached, whichever comes first. With size 3,
// "abcdefg\nh\n" gives "abc", "def", "g\n" and "h\n", and in "abc\n" the line feed is left to form
// a piece of its own.
INSTANTIATE_TEST_SUITE_P(
    Lines, MessageFileReaderLineTest,
    ::testing::Values(
        LineCase{"LineFeeds", "a\nbc\n\nd\n", 100, {"a\n", "bc\n", "\n", "d\n"}},
        LineCase{"CrLfStays", "a\r\nb\r\n", 100, {"a\r\n", "b\r\n"}},
        LineCase{"LongLineInPieces", "abcdefg\nh\n", 3, {"abc", "def", "g\n", "h\n"}},
        LineCase{"PieceEndsJustBeforeLineFeed", "abc\n", 3, {"abc", "\n"}},
        LineCase{"LastLineWithoutLineEnd", "a\nlast", 100, {"a\n", "last"}},
        LineCase{"Empty", "", 100, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Lines, bytes and peeks mixed over a file several blocks long give back every byte in order.
TEST_F(FileMailboxTest, ReaderCrossesBlockBoundaries) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::string content;
    while (content.size() < 3 * MessageFileReader::kBlockSize + 123) {
        content += std::string(random() % 3000, static_cast<char>('a' + random() % 26));
        content += random() % 4 ? "\r\n" : "\n";
    }
    MessageFileReader reader{Str(write("big", content))};
    ASSERT_TRUE(reader.isOpen());
    std::string back;
    std::vector<char> buffer(5000);
    for (int turn = 0;; ++turn) {
        char next = 0;
        const int peeked = reader.PeekByte(next);
        // Every third turn reads by count and the others by line, so block ends fall at varying
        // places within both kinds of read. Neither asks for more than 4000 bytes, which the
        // buffer of 5000 holds.
        int got = turn % 3 == 2 ? reader.Read(buffer.data(), 1 + turn % 4000) : reader.ReadLine(buffer.data(), 4000);
        if (got <= 0) {
            EXPECT_EQ(peeked, 0);
            break;
        }
        EXPECT_EQ(peeked, 1);
        // A peek takes nothing: the byte it showed must come again as the first one of the read
        // that follows.
        EXPECT_EQ(next, buffer[0]);
        back.append(buffer.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(back, content);
    EXPECT_EQ(reader.Read(buffer.data(), 10), 0);
    // At the end of the file ReadLine gives -1 where Read gives 0; a file that never opened
    // answers in the same way.
    EXPECT_EQ(reader.ReadLine(buffer.data(), 10), -1);
}

TEST_F(FileMailboxTest, MissingFileReadsAsEmpty) {
    MessageFileReader reader{Str(dir_ + "/nothing-here")};
    char buffer[16];
    char byte;
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.ReadLine(buffer, sizeof buffer), -1);
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(reader.PeekByte(byte), 0);
}

// ---- Open -----------------------------------------------------------------------------------

TEST_F(FileMailboxTest, EmptyPatternMeansTheOneFile) {
    const std::string path = write("one.eml", "Subject: x\n\nbody\n");
    EXPECT_EQ(mailbox_.Open(Str(path), Str(""), Str(""), 0), 1);
    EXPECT_EQ(mailbox_.MessageCount(), 1);
    ASSERT_EQ(mailbox_.Files().size(), 1u);
    EXPECT_EQ(mailbox_.Files()[0], Str(path));
    // Open alone sets the size: "Subject: x" is 10 bytes, the two line feeds make 12 and "body\n"
    // makes 17.
    EXPECT_EQ(mailbox_.currentLength, 17);
}

struct FolderCase {
    std::string name;
    std::string folderSuffix;  // appended to the folder path
    std::string pattern;
    std::vector<std::string> found;
};

class FileMailboxFolderTest : public FileMailboxTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FileMailboxFolderTest, MatchingFilesInNameOrder) {
    for (const char* name : {"c.msg", "a.txt", "B.TXT", "x.txt.bak", "m1.eml", "m22.eml"}) write(name, "Subject: s\n\n");
    // Its name fits .txt and *, yet no case expects it, because folders are not messages.
    ASSERT_EQ(mkdir((dir_ + "/folder.txt").c_str(), 0755), 0);
    const FolderCase& c = GetParam();
    EXPECT_EQ(mailbox_.Open(Str(dir_ + c.folderSuffix), Str(c.pattern), Str(""), 0), 1);
    std::vector<std::string> found;
    // Cutting the folder and one separator off also shows that a folder given with a trailing "/"
    // does not lead to a doubled one in the paths.
    for (const Str& path : mailbox_.Files()) found.push_back(path.str().substr(dir_.size() + 1));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(mailbox_.MessageCount(), static_cast<int>(c.found.size()));
    // The mailbox size is that of the matching files only.
    EXPECT_EQ(mailbox_.currentLength, static_cast<std::int64_t>(c.found.size() * std::string("Subject: s\n\n").size()));
}

// Matching ignores case, so .txt finds B.TXT, but the name must end there, which leaves out
// x.txt.bak. The order is by character code, capitals before small letters. In m#.eml the # takes
// one character: m1.eml fits, m22.eml does not.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FileMailboxFolderTest,
    ::testing::Values(FolderCase{"Extension", "", ".txt", {"B.TXT", "a.txt"}},
                      FolderCase{"TrailingSeparator", "/", ".txt", {"B.TXT", "a.txt"}},
                      FolderCase{"Everything", "", "*", {"B.TXT", "a.txt", "c.msg", "m1.eml", "m22.eml", "x.txt.bak"}},
                      FolderCase{"Wildcards", "", "m#.eml", {"m1.eml"}},
                      FolderCase{"NoMatch", "", ".none", {}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST_F(FileMailboxTest, MissingFolderHasNoMessages) {
    EXPECT_EQ(mailbox_.Open(Str(dir_ + "/absent"), Str(".txt"), Str(""), 0), 1);
    EXPECT_EQ(mailbox_.MessageCount(), 0);
    EXPECT_EQ(mailbox_.currentLength, 0);
    // Open reports 1 even for a folder that is not there; the empty mailbox shows only in the
    // count and in this refusal.
    EXPECT_EQ(mailbox_.Retrieve(1), -1);
}

// A second Open replaces the first one's files.
TEST_F(FileMailboxTest, OpenAgainStartsOver) {
    write("a.txt", "Subject: a\n\n");
    write("b.eml", "Subject: b\n\n");
    mailbox_.Open(Str(dir_), Str(".txt"), Str(""), 0);
    mailbox_.Open(Str(dir_), Str(".eml"), Str(""), 0);
    ASSERT_EQ(mailbox_.MessageCount(), 1);
    EXPECT_EQ(mailbox_.Files()[0], Str(dir_ + "/b.eml"));
}

// ---- Retrieve -------------------------------------------------------------------------------

TEST_F(FileMailboxTest, RetrieveParsesTheFile) {
    write("1.eml", "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: First\r\n\r\nline one\r\n.dot\r\n");
    write("2.eml", "Subject: Second\n\nunix lines\nno line end at the end");
    mailbox_.Open(Str(dir_), Str(".eml"), Str(""), 0);
    ASSERT_EQ(mailbox_.MessageCount(), 2);

    EXPECT_EQ(mailbox_.Retrieve(1), 1);
    EXPECT_EQ(mailbox_.Subject(), "First");
    EXPECT_EQ(mailbox_.From(), "Ann <ann@example.test>");
    // Files are not dot-stuffed: a leading dot is content.
    EXPECT_STREQ(mailbox_.BodyText(), "line one\n.dot\n");
    EXPECT_EQ(mailbox_.CurrentMessageId(), 1);

    EXPECT_EQ(mailbox_.Retrieve(2), 1);
    EXPECT_EQ(mailbox_.Subject(), "Second");
    // The last line counts although no line end follows it.
    EXPECT_STREQ(mailbox_.BodyText(), "unix lines\nno line end at the end\n");

    // Messages are numbered from 1 to MessageCount, here 2, and any of these falls outside.
    for (int n : {0, 3, -1}) EXPECT_EQ(mailbox_.Retrieve(n), -1) << n;
    char byte;
    char buffer[8];
    // Without an open file the mailbox's ReadLine gives 0, unlike the reader's -1.
    EXPECT_EQ(mailbox_.ReadLine(buffer, sizeof buffer), 0);  // no file is open outside Retrieve
    EXPECT_EQ(mailbox_.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(mailbox_.PeekByte(byte), 0);
}

// A file that went away between Open and Retrieve reads as empty and leaves no stale message.
TEST_F(FileMailboxTest, VanishedFileGivesZeroAndNoStaleMessage) {
    write("1.eml", "Subject: One\n\nbody\n");
    const std::string second = write("2.eml", "Subject: Two\n\nbody\n");
    mailbox_.Open(Str(dir_), Str(".eml"), Str(""), 0);
    ASSERT_EQ(mailbox_.Retrieve(1), 1);
    ASSERT_EQ(unlink(second.c_str()), 0);
    // The number is still valid, since the list was made by Open, so the answer is 0 and not the
    // -1 of a number out of range.
    EXPECT_EQ(mailbox_.Retrieve(2), 0);
    EXPECT_EQ(mailbox_.Subject(), "[no subject]");
    EXPECT_STREQ(mailbox_.BodyText(), "");
}

TEST_F(FileMailboxTest, FilesAreNeverChanged) {
    const std::string path = write("keep.eml", "Subject: keep\n\nbody\n");
    mailbox_.Open(Str(path), Str(""), Str(""), 0);
    EXPECT_EQ(mailbox_.Login(Str("user"), Str("pass")), 0);
    EXPECT_EQ(mailbox_.DeleteMessage(1), 0);
    // The message can still be retrieved after DeleteMessage, which answered 0 and left the file
    // alone.
    EXPECT_EQ(mailbox_.Retrieve(1), 1);
    mailbox_.Disconnect();
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 20);
}

// An attachment several read blocks long comes out of the parser byte for byte.
TEST_F(FileMailboxTest, LargeAttachmentDecodesWhole) {
    std::mt19937 random(11);
    std::string data(3 * MessageFileReader::kBlockSize + 17, '\0');
    for (char& c : data) c = static_cast<char>(random());
    MemorySink sink;
    Base64Encoder encoder(sink, 76);
    encoder.Write(data.data(), data.size());
    // Finish has to come before the sink is read. Base64 works on groups of three bytes, and a
    // length of three blocks plus 17 leaves two bytes over, which are written only now.
    encoder.Finish();
    std::string encoded(sink.View());
    write("att.eml",
          "Subject: file\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
          "--XX\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
          "--XX\r\nContent-Type: application/octet-stream; name=\"blob.bin\"\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n" +
              encoded + "\r\n--XX--\r\n");
    mailbox_.extractParts = 1;
    mailbox_.Open(Str(dir_), Str(".eml"), Str(""), 0);
    ASSERT_EQ(mailbox_.Retrieve(1), 1);
    bool seen = false;
    while (const char* part = mailbox_.NextPart()) {
        if (mailbox_.PartName() != "blob.bin") continue;
        seen = true;
        // An ASSERT, because the next line reads data.size() bytes from the part. Random bytes may
        // include NULs, so the length cannot be taken from the string itself.
        ASSERT_EQ(mailbox_.currentLength, static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(std::string(part, data.size()), data);
    }
    // Without this the test would pass if the loop never met the attachment.
    EXPECT_TRUE(seen);
}

}  // namespace
