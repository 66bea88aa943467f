// The parser's traces: nothing at levels 0 and 1, its states above 1, every line read above 2,
// and peer text shown without control characters.
#include <gtest/gtest.h>

#include <string>

#include "unit/receive/memory_mailbox.h"

namespace {

// Parses one small message at each verbose level and checks what the parser prints to standard
// output. The message holds a quoted-printable text part with a name and a Content-ID, then a
// base64 HTML part, so a single parse passes through most of the traced states. traceAt runs it on
// a fresh mailbox and returns the captured text. The later tests use inputs of their own, for line
// ends and for a multipart that is never closed.
const char kMessage[] =
    "Subject: s\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=\"utf-8\"; name=\"a.txt\"\n"
    "Content-ID: <cid@x>\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "plain\x1b[2J\n"
    "--alt\n"
    "Content-Type: text/html\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "aHRtbAo=\n"
    "--alt--\n";

std::string traceAt(int level) {
    MemoryMailbox box(kMessage);
    box.verboseLevel = level;
    box.extractParts = 1;
    // The capture has to start before ParseAll and be fetched right after it: googletest allows
    // one stdout capture at a time, so an open one would break the next call.
    testing::internal::CaptureStdout();
    box.ParseAll();
    return testing::internal::GetCapturedStdout();
}

TEST(MimeTrace, QuietUpToLevelOne) {
    EXPECT_EQ(traceAt(0), "");
    EXPECT_EQ(traceAt(1), "");
}

TEST(MimeTrace, StatesAboveLevelOne) {
    const std::string shown = traceAt(2);
    // The lengths follow from kMessage. The text part is 5 + 1 + 3 = 9 bytes without its last line
    // end, and "aHRtbAo=" decodes to "html" and a line feed, 5 bytes.
    for (const char* expected : {
             "Starting nbytes = ", "key = --alt--, extract = 1, old_key = \n", "Start of data\n", "Begin part\n",
             "Mime_type = 'text/plain', charset = 'utf-8'\n", "name = a.txt\n", "CID = cid@x\n", "Quoted printable\n",
             "End part, len = 9\n", "Base64 nbytes = ", "End BASE64 part (1)\n", " here0 len = 5\n",
             ", len = 5, drop HTML part\n", "End multi-part\n", "New key = ''\n", "There are 1 attachments.\n"}) {
        EXPECT_NE(shown.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << shown;
    }
    // Level 2 shows states only; the lines read must not appear until level 3.
    EXPECT_EQ(shown.find("Got ("), std::string::npos);
}

TEST(MimeTrace, LinesAboveLevelTwoWithoutControlCharacters) {
    const std::string shown = traceAt(3);
    EXPECT_NE(shown.find("Got (11/11/11/"), std::string::npos) << shown;
    EXPECT_NE(shown.find("): 'Subject: s\n'\n"), std::string::npos);
    // The escape byte is replaced by one question mark and the printable rest of the sequence
    // stays.
    EXPECT_NE(shown.find("plain?[2J"), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// Each "Got (" line shows the line as it is kept: with the line end the parser leaves it, inside
// the quotes.
TEST(MimeTrace, LineTraceKeepsTheLineEndInsideTheQuotes) {
    struct Case { const char* input; int keepLineEnds; const char* expected; };
    // With "Subject: s\r\n" the line is 12 bytes as read, 11 as kept once the carriage return
    // goes, 12 read so far, and 12 + 2 + 6 = 20 in the whole input. With keepLineEnds the second
    // number stays 12.
    const Case cases[] = {
        {"Subject: s\n\nbody\n", 0, "Got (11/11/11/17): 'Subject: s\n'\n"},
        {"Subject: s\r\n\r\nbody\r\n", 0, "Got (12/11/12/20): 'Subject: s\n'\n"},
        {"Subject: s\r\n\r\nbody\r\n", 1, "Got (12/12/12/20): 'Subject: s\r\n'\n"},
        {"Subject: s\n\nbody\n", 1, "Got (5/5/17/17): 'body\n'\n"},
    };
    for (const Case& c : cases) {
        MemoryMailbox box(c.input);
        box.verboseLevel = 3;
        box.keepLineEnds = c.keepLineEnds;
        testing::internal::CaptureStdout();
        box.ParseAll();
        const std::string shown = testing::internal::GetCapturedStdout();
        EXPECT_NE(shown.find(c.expected), std::string::npos) << "expected: " << c.expected << "\nin:\n" << shown;
    }
}

TEST(MimeTrace, UnterminatedMultipartAndFoldedLines) {
    // The header "To" is folded over two lines, and the boundary "b" is opened but never closed,
    // so the input ends inside the multipart.
    MemoryMailbox box("To: a,\n b\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n");
    box.verboseLevel = 3;
    testing::internal::CaptureStdout();
    box.ParseAll();
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Got2 len = (2/"), std::string::npos) << shown;
    EXPECT_NE(shown.find("GOT ("), std::string::npos);
    EXPECT_NE(shown.find("ZELKOR error: Unterminated multipart MIME attachment detected. Data is incomplete.\n"),
              std::string::npos);
}

}  // namespace
