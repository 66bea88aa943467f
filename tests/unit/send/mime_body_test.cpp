// The MIME body writer: the nested structures with their boundaries, the file parts (content
// types, transfer encodings, Content-ID and Content-Location, disposition), streamed content that
// decodes back to the file, and the attachment lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "codec/quoted_printable.h"
#include "send/sender.h"
#include "send_test_support.h"

namespace {

using sendtest::CapturingSender;
using sendtest::normalized;
using sendtest::onlyCrLf;
using sendtest::partContent;
using sendtest::receivedMessage;
using sendtest::standardHeaders;
using sendtest::TempFolder;

// Sends messages through a CapturingSender and checks the bytes it puts on the wire. Small
// messages are compared as text after normalized has replaced the changing dates and boundaries.
// Larger file parts are taken out of the received message, decoded and compared with the file that
// was written to a TempFolder. Settings and attachments go into the sender before the send call,
// since they decide the structure. The FilePartHeaders suite skips the message and calls
// WriteFilePart directly between BeginContent and EndContent.
std::string randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes the output of std::mt19937, so a given seed yields the same bytes on each
    // run and a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Gives the text the line ends it has on the wire. A carriage return is added only where the line
// feed has none before it, so "a\r\nb\n" becomes "a\r\nb\r\n" and existing pairs are not doubled.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Sends the body with fixed addresses and subject. It does not switch HTML on: the caller sets
// sender.html first, and one test uses it with html at 0.
int sendHtml(CapturingSender& sender, const std::string& body) {
    return sender.SendMessage("a@example.org", "", "t@x.org", "Hi", body.data(),
                              static_cast<std::uint32_t>(body.size()), "", "", "", "");
}

TEST(MimeStructure, HtmlWithAlternativeGivesPlainThenHtml) {
    CapturingSender sender;
    sender.html = 1;
    sender.alternative = 1;
    EXPECT_EQ(sendHtml(sender, "<p>Hello</p>"), 1);
    // No alternativeText is set, so the plain part is rendered from the HTML: the paragraph's
    // opening and closing tags each give two line ends around "Hello". The plain part comes before
    // the HTML one, as multipart/alternative lists the preferred form last.
    EXPECT_EQ(normalized(sender.wire),
              standardHeaders("To: t@x.org\r\n") +
                  "Content-Type: multipart/alternative; boundary=\"B1\"\r\n"
                  "\r\n"
                  "\r\n--B1\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "\r\n"
                  "\r\n\r\nHello\r\n\r\n"
                  "\r\n"
                  "\r\n--B1\r\n"
                  "Content-Type: text/html; charset=us-ascii\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "\r\n"
                  "<p>Hello</p>"
                  "\r\n"
                  "\r\n--B1--"
                  "\r\n\r\n.\r\n");
}

TEST(MimeStructure, AlternativeAttachmentsAndRelatedNestThreeBoundaries) {
    TempFolder folder;
    CapturingSender sender;
    sender.html = 1;
    sender.alternative = 1;
    // A given text is used as the plain part in place of one rendered from the HTML.
    sender.alternativeText = "Plain";
    // ASSERT stops the test here if a file was not accepted, as the structure compared below would
    // then have fewer levels.
    ASSERT_EQ(sender.AddRelatedFile(folder.write("logo.gif", "GIF89a"), "cid:logo1"), 1);
    ASSERT_EQ(sender.AddAttachment(folder.write("notes.txt", "note\n")), 1);
    EXPECT_EQ(sendHtml(sender, "<img src=\"cid:logo1\">"), 1);
    // The nesting is mixed (B1) around alternative (B2) around related (B3). The related files sit
    // beside the HTML that refers to them, and the attachment stands outside in B1. Inner levels
    // must close before the next outer boundary: B3, then B2, then the attachment, then B1. The
    // equals sign in the image tag is sent as "=3D", and the 6 bytes of the GIF become 8 base64
    // characters.
    EXPECT_EQ(normalized(sender.wire),
              standardHeaders("To: t@x.org\r\n") +
                  "Content-Type: multipart/mixed; boundary=\"B1\"\r\n"
                  "\r\n"
                  "\r\n--B1\r\n"
                  "Content-Type: multipart/alternative; boundary=\"B2\"\r\n"
                  "\r\n"
                  "\r\n--B2\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "\r\n"
                  "Plain"
                  "\r\n"
                  "\r\n--B2\r\n"
                  "Content-Type: multipart/related; boundary=\"B3\"\r\n"
                  "\r\n"
                  "\r\n--B3\r\n"
                  "Content-Type: text/html; charset=us-ascii\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "\r\n"
                  "<img src=3D\"cid:logo1\">"
                  "\r\n"
                  "\r\n--B3\r\n"
                  "Content-Type: image/gif; name=\"logo.gif\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-ID: <logo1>\r\n"
                  "Content-Disposition: inline; filename=\"logo.gif\"\r\n"
                  "\r\n"
                  "R0lGODlh\r\n"
                  "\r\n--B3--\r\n"
                  "\r\n"
                  "\r\n--B2--\r\n"
                  "\r\n"
                  "\r\n--B1\r\n"
                  "Content-Type: text/plain; name=\"notes.txt\"\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                  "\r\n"
                  "note\r\n"
                  "\r\n--B1--"
                  "\r\n\r\n.\r\n");
    // Three different boundaries, each opened and closed.
    const std::regex boundary("boundary=\"(NEXT_PART_[0-9_]+)\"");
    std::vector<std::string> seen;
    // The search runs over the raw wire, because normalized has already put B1 to B3 in place of
    // the real boundaries.
    for (auto it = std::sregex_iterator(sender.wire.begin(), sender.wire.end(), boundary); it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[1]);
        EXPECT_NE(sender.wire.find("\r\n--" + seen.back() + "--"), std::string::npos);
    }
    // Must be an ASSERT: the comparisons below index three entries.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
}

TEST(MimeStructure, StructureHeaderForEachCombination) {
    TempFolder folder;
    const std::string file = folder.write("a.pdf", "%PDF");
    struct Combination {
        const char* name;
        int html, alternative;
        bool attachment, related;
        std::string firstLine;
    };
    // Each row gives the settings and the text expected right after the Date header, down to the
    // first part's type. With related files alone the outer type is multipart/related; asking for
    // an alternative as well makes multipart/alternative the outer one, with the plain part first.
    const Combination cases[] = {
        {"attachment", 0, 0, true, false, "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n\r\n--B1\r\nContent-Type: text/plain; charset=us-ascii\r\n"},
        {"related", 1, 0, false, true, "Content-Type: multipart/related; boundary=\"B1\"\r\n\r\n\r\n--B1\r\nContent-Type: text/html; charset=us-ascii\r\n"},
        {"alternative related", 1, 1, false, true, "Content-Type: multipart/alternative; boundary=\"B1\"\r\n\r\n\r\n--B1\r\nContent-Type: text/plain"},
    };
    for (const Combination& c : cases) {
        CapturingSender sender;
        sender.html = c.html;
        sender.alternative = c.alternative;
        if (c.attachment) sender.AddAttachment(file);
        if (c.related) sender.AddRelatedFile(file, "images/a.pdf");
        // The first row has html at 0, so the same call sends a plain body there.
        sendHtml(sender, "Body");
        const std::string wire = normalized(sender.wire);
        EXPECT_NE(wire.find("Date: <date>\r\n" + c.firstLine), std::string::npos) << c.name << "\n" << wire;
        // The outermost boundary has to close directly before the blank line and the lone dot that
        // end the message.
        EXPECT_NE(wire.find("\r\n--B1--\r\n\r\n.\r\n"), std::string::npos) << c.name;
        receivedMessage(sender.wire);
    }
}

TEST(MimeStructure, MissingBodyStillGivesAClosedStructure) {
    TempFolder folder;
    CapturingSender sender;
    sender.html = 1;
    sender.alternative = 1;
    sender.AddAttachment(folder.write("a.zip", "PK"));
    // A null body with length 0, while the settings still ask for HTML, an alternative and an
    // attachment.
    sender.SendMessage("a@example.org", "", "t@x.org", "Hi", nullptr, 0, "", "", "", "");
    const std::string wire = normalized(sender.wire);
    // Both levels must be written even without text: the alternative opens and closes as B2 inside
    // the mixed B1, and the attachment follows under B1.
    EXPECT_NE(wire.find("\r\n--B2\r\nContent-Type: text/plain"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\n--B2--\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\n--B1\r\nContent-Type: application/x-zip-compressed"), std::string::npos);
}

TEST(MimeStructure, NonQuotedBodyStopsAtItsFirstNul) {
    TempFolder folder;
    CapturingSender sender;
    sender.quotedPrintable = 0;
    sender.AddAttachment(folder.write("a.pdf", "%PDF"));
    // The explicit length keeps the NUL and what follows: 4 + 1 + 6 = 11 bytes. Without it the
    // string would end at "text" and the test would prove nothing.
    const std::string body("text\0hidden", 11);
    sender.SendMessage("a@example.org", "", "t@x.org", "Hi", body.data(), 11, "", "", "", "");
    // With quotedPrintable at 0 the body goes out as 7bit and ends at the NUL, although the length
    // passed covers all 11 bytes; the next boundary follows at once.
    EXPECT_NE(sender.wire.find("7bit\r\n\r\ntext\r\n\r\n--NEXT_PART"), std::string::npos) << sender.wire;
    EXPECT_EQ(sender.wire.find("hidden"), std::string::npos);
}

// ---- file parts ----

struct FilePartCase {
    // Becomes the test's name, so it takes only letters, digits and underscores and must be unique
    // in the suite.
    const char* name;
    std::string fileName;
    // Changes settings on the sender before anything is written; null leaves the defaults.
    std::function<void(Sender&)> setUp;
    // Null makes the file an ordinary attachment; otherwise it points to the name under which the
    // HTML refers to the file.
    const Str* relatedName;
    std::string expectedHeaders;  // from the Content-Type line to the blank line
};

// These names live at namespace scope because the cases keep their addresses until the tests run.
// A "cid:" prefix in either case leads to a Content-ID without the prefix; another name is sent as
// Content-Location.
const Str kCid("cid:logo1");
const Str kCidUpper("CID:Logo2");
const Str kLocation("images/logo.png");

class FilePartHeaders : public ::testing::TestWithParam<FilePartCase> {};

TEST_P(FilePartHeaders, AnnounceTypeAndEncoding) {
    const FilePartCase& c = GetParam();
    TempFolder folder;
    CapturingSender sender;
    if (c.setUp) c.setUp(sender);
    sender.BeginContent();
    // The file's content does not matter here, only its name, the settings and the related name
    // decide the headers.
    EXPECT_EQ(sender.WriteFilePart("BOUND", Str(folder.write(c.fileName, "data\n")), c.relatedName), 1);
    sender.EndContent();
    const std::string prefix = "\r\n--BOUND\r\n" + c.expectedHeaders + "\r\n";
    // Only the beginning is compared: the boundary line, the headers and the blank line. The
    // encoded data and the closing dot after them are left to other tests.
    EXPECT_EQ(sender.wire.substr(0, prefix.size()), prefix) << sender.wire;
}

// Builds the usual header block for a part without a related name. The file name is inserted as
// given, so a case with quotes passes it already escaped. Unknown types carry an extra ";
// type=Binary" after the name, which is why those cases spell their headers out.
std::string attached(const std::string& type, const std::string& file, const std::string& encoding,
                     const std::string& disposition = "attachment") {
    return "Content-Type: " + type + "; name=\"" + file + "\"" + "\r\nContent-Transfer-Encoding: " + encoding +
           "\r\nContent-Disposition: " + disposition + "; filename=\"" + file + "\"\r\n";
}

// The text after the last dot picks the type, in any letter case: "a.txt.pdf" is a PDF, and a name
// without a dot is binary. "html" and "tiff" are recognised but "jpeg" is not and falls back to
// binary. textAttachments and binaryAttachments override the extension. uuencode changes only
// binary files; a text file then goes as 7bit, or 8bit when eightBit is set.
INSTANTIATE_TEST_SUITE_P(
    Types, FilePartHeaders,
    ::testing::Values(
        FilePartCase{"pdf_upper_case", "Report.PDF", nullptr, nullptr, attached("application/pdf", "Report.PDF", "base64")},
        FilePartCase{"txt_upper_case", "notes.TXT", nullptr, nullptr, attached("text/plain", "notes.TXT", "quoted-printable")},
        FilePartCase{"tar_is_binary", "archive.tar", nullptr, nullptr,
                     "Content-Type: application/octet-stream; name=\"archive.tar\"; type=Binary\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"archive.tar\"\r\n"},
        FilePartCase{"no_extension_is_binary", "README", nullptr, nullptr,
                     "Content-Type: application/octet-stream; name=\"README\"; type=Binary\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"README\"\r\n"},
        FilePartCase{"html_prefix", "page.html", nullptr, nullptr, attached("text/html", "page.html", "quoted-printable")},
        FilePartCase{"htm", "page.HTM", nullptr, nullptr, attached("text/html", "page.HTM", "quoted-printable")},
        FilePartCase{"tiff_prefix", "scan.tiff", nullptr, nullptr, attached("image/tiff", "scan.tiff", "base64")},
        FilePartCase{"gif", "a.gif", nullptr, nullptr, attached("image/gif", "a.gif", "base64")},
        FilePartCase{"jpg", "a.Jpg", nullptr, nullptr, attached("image/jpeg", "a.Jpg", "base64")},
        FilePartCase{"jpeg_is_not_jpg", "a.jpeg", nullptr, nullptr,
                     "Content-Type: application/octet-stream; name=\"a.jpeg\"; type=Binary\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"a.jpeg\"\r\n"},
        FilePartCase{"png", "a.png", nullptr, nullptr, attached("image/png", "a.png", "base64")},
        FilePartCase{"zip", "a.zip", nullptr, nullptr, attached("application/x-zip-compressed", "a.zip", "base64")},
        FilePartCase{"last_dot_counts", "a.txt.pdf", nullptr, nullptr, attached("application/pdf", "a.txt.pdf", "base64")},
        FilePartCase{"text_attachments", "a.gif", [](Sender& s) { s.textAttachments = 1; }, nullptr,
                     attached("text/plain", "a.gif", "quoted-printable")},
        FilePartCase{"binary_attachments", "a.txt", [](Sender& s) { s.binaryAttachments = 1; }, nullptr,
                     "Content-Type: application/octet-stream; name=\"a.txt\"; type=Binary\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"a.txt\"\r\n"},
        FilePartCase{"uuencode_text_is_7bit", "notes.txt", [](Sender& s) { s.uuencode = 1; }, nullptr,
                     attached("text/plain", "notes.txt", "7bit")},
        FilePartCase{"uuencode_text_eight_bit", "notes.txt", [](Sender& s) { s.uuencode = 1; s.eightBit = 1; }, nullptr,
                     attached("text/plain", "notes.txt", "8bit")},
        FilePartCase{"uuencode_binary", "a.pdf", [](Sender& s) { s.uuencode = 1; }, nullptr,
                     attached("application/pdf", "a.pdf", "X-UUencode")},
        FilePartCase{"text_without_quoted_printable", "a.txt", [](Sender& s) { s.quotedPrintable = 0; }, nullptr,
                     attached("text/plain", "a.txt", "7bit")},
        FilePartCase{"inline_setting", "a.pdf", [](Sender& s) { s.inlineAttachments = 1; }, nullptr,
                     attached("application/pdf", "a.pdf", "base64", "inline")},
        FilePartCase{"content_id", "logo.gif", nullptr, &kCid,
                     "Content-Type: image/gif; name=\"logo.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-ID: <logo1>\r\nContent-Disposition: inline; filename=\"logo.gif\"\r\n"},
        FilePartCase{"content_id_any_case", "logo.gif", nullptr, &kCidUpper,
                     "Content-Type: image/gif; name=\"logo.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-ID: <Logo2>\r\nContent-Disposition: inline; filename=\"logo.gif\"\r\n"},
        FilePartCase{"content_location", "logo.png", nullptr, &kLocation,
                     "Content-Type: image/png; name=\"logo.png\"\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-Location: images/logo.png\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n"},
        FilePartCase{"quote_in_file_name", "say \"hi\".pdf", nullptr, nullptr,
                     attached("application/pdf", "say \\\"hi\\\".pdf", "base64")}),
    [](const ::testing::TestParamInfo<FilePartCase>& info) { return std::string(info.param.name); });

TEST(FilePart, UnreadableFileWritesNothing) {
    TempFolder folder;
    CapturingSender sender;
    // A file that cannot be read is refused with 0 and leaves the list as it was.
    EXPECT_EQ(sender.AddAttachment(Str(folder.path() + "/missing.pdf")), 0);
    EXPECT_EQ(sender.AttachmentCount(), 0);
    EXPECT_EQ(sender.AddRelatedFile(Str(folder.path() + "/missing.gif"), "cid:x"), 0);
    sender.BeginContent();
    // A file missing at send time is not an error for the message: the call still returns 1 and
    // writes no boundary or headers. The wire then holds just the ending that EndContent adds.
    EXPECT_EQ(sender.WriteFilePart("BOUND", Str(folder.path() + "/missing.pdf"), nullptr), 1);
    sender.EndContent();
    EXPECT_EQ(sender.wire, "\r\n\r\n.\r\n");
}

TEST(FilePart, Base64OfALargeRandomFileDecodesToTheFile) {
    TempFolder folder;
    // The 7 extra bytes make the size 5242887, which is no multiple of 54, so the last base64 line
    // is a short one.
    const std::string bytes = randomBytes(5 * 1024 * 1024 + 7, 1);
    CapturingSender sender;
    sender.AddAttachment(folder.write("Big.PDF", bytes));
    sender.SendPlain("t@x.org", "See the file.\n");
    const std::string message = receivedMessage(sender.wire);
    const std::string content = partContent(message, "filename=\"Big.PDF\"");
    EXPECT_EQ(sendtest::base64Decoded(content), bytes);
    // Lines of 72 characters, the last one shorter.
    std::size_t pos = 0, longest = 0, lines = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        // This also keeps the loop finite: npos + 2 would wrap to 1 and start the scan over. It
        // requires the last line to have its line end as well.
        ASSERT_NE(end, std::string::npos);
        longest = std::max(longest, end - pos);
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(longest, 72u);
    // 54 bytes give 72 characters, so the count is the size divided by 54 and rounded up: 5242887
    // bytes make 97091 lines, the last holding 27 bytes.
    EXPECT_EQ(lines, (bytes.size() + 53) / 54);
    EXPECT_TRUE(onlyCrLf(sender.wire));
    // The file goes out in blocks: progress is reported many times and ends at 100.
    EXPECT_GT(sender.progress.size(), 50u);
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(sender.progress.begin(), sender.progress.end()));
    EXPECT_EQ(sender.progress.back(), 100);
    // The total counts the body as passed, 14 bytes, and the file at its size on disk, not at its
    // encoded length.
    EXPECT_EQ(sender.expectedTotal, 14u + bytes.size());
}

TEST(FilePart, UuencodedFileDecodesToTheFileAndItsDotLinesAreStuffed) {
    TempFolder folder;
    // 45 × 2000 + 14 bytes: the last line has the length character '.'.
    const std::string bytes = randomBytes(45 * 2000 + 14, 2);
    CapturingSender sender;
    sender.uuencode = 1;
    sender.AddAttachment(folder.write("data.bin", bytes));
    sender.SendPlain("t@x.org", "x");
    // Checked on the raw wire, where the doubled dot is still visible; the decoding below needs
    // the received form, in which it is single again.
    EXPECT_NE(sender.wire.find("\r\n..") , std::string::npos);
    const std::string message = receivedMessage(sender.wire);
    const std::string content = partContent(message, "filename=\"data.bin\"");
    // The first 19 characters are the whole "begin" line and its carriage return.
    EXPECT_EQ(content.substr(0, 19), "begin 644 data.bin\r");
    EXPECT_EQ(sendtest::uudecoded(content), bytes);
}

TEST(FilePart, QuotedPrintableTextIsTheSameAsForTheWholeFileAtOnce) {
    TempFolder folder;
    // A blank right before a block end, its line end right after it: it must be encoded as if
    // the file were one piece, whatever the block size.
    std::string text;
    while (text.size() < 64 * 1024 - 1) text += "line of text\n.dot line \n";
    // Cuts the text to 65535 bytes, so that the blank added next is byte 65536 and its line end is
    // the first byte of the following 64 KiB block. A blank before a line end must be encoded,
    // which an encoder working block by block can tell only by looking past the border.
    text.resize(64 * 1024 - 1);
    text += " \nafter the block end\n";
    // A line of 100 characters is over the 76 that quoted-printable allows, so it needs a soft
    // break, placed by the column reached so far.
    text += std::string(100, 'w') + "\n";
    const std::string path = folder.write("notes.txt", text);
    int column = 1;
    // The reference is encoded in one call from column 1. withCrLf then gives it the line ends of
    // the wire, or the comparison would fail on each line.
    const std::string whole = withCrLf(QuotedPrintable(text.data(), text.size(), column, false).str());
    // The text is a little over 64 KiB, so the sizes run from far below it to well above it.
    for (int bufferSize : {0, 4096, 64 * 1024, 1024 * 1024}) {
        CapturingSender sender;
        sender.SetCommandBufferSize(bufferSize);
        sender.AddAttachment(path);
        sender.SendPlain("t@x.org", "x");
        const std::string content = partContent(receivedMessage(sender.wire), "filename=\"notes.txt\"");
        EXPECT_EQ(content, whole) << bufferSize;
        // The check above proves the same encoding at each size; this one proves that it also
        // decodes to the file, which an error shared by both encodings would otherwise hide.
        EXPECT_EQ(sendtest::qpDecoded(content), withCrLf(text)) << bufferSize;
    }
}

TEST(FilePart, DotLinesSurviveEveryTextAttachmentPath) {
    TempFolder folder;
    // Covers a lone dot, two dots, a dot with a CRLF already in place, a dot before a blank, a dot
    // before text, an empty line, and a final dot without a line end. Sent as it stands, a line
    // with a single dot would end the message early.
    const std::string text = ".\n..\n.\r\nx\n. \n.x\r\n\n.";
    const std::string path = folder.write("dots.txt", text);
    struct PathCase {
        const char* name;
        std::function<void(Sender&)> setUp;
        bool quoted;
    };
    // The flag tells whether the content must be decoded before comparing. The other paths send
    // the text as it is, so only its line ends may differ from the file.
    const PathCase paths[] = {
        {"quoted-printable", nullptr, true},
        {"7bit", [](Sender& s) { s.quotedPrintable = 0; }, false},
        {"8bit", [](Sender& s) { s.eightBit = 1; }, false},
        {"uuencode leaves text as it is", [](Sender& s) { s.uuencode = 1; }, false},
    };
    for (const PathCase& p : paths) {
        SCOPED_TRACE(p.name);
        CapturingSender sender;
        if (p.setUp) p.setUp(sender);
        sender.AddAttachment(path);
        // The body is a lone dot too, so the message text takes the same risk as the attachment.
        sender.SendPlain("t@x.org", ".\n");
        EXPECT_TRUE(onlyCrLf(sender.wire));
        const std::string content = partContent(receivedMessage(sender.wire), "filename=\"dots.txt\"");
        EXPECT_EQ(p.quoted ? sendtest::qpDecoded(content) : content, withCrLf(text));
    }
}

TEST(FilePart, RelatedFilesAreInlineAndAttachmentsFollowInListOrder) {
    TempFolder folder;
    CapturingSender sender;
    sender.html = 1;
    sender.AddRelatedFile(folder.write("one.png", "1"), "cid:one");
    sender.AddRelatedFile(folder.write("two.png", "2"), "two.png");
    sender.AddAttachment(folder.write("first.pdf", "3"));
    sender.AddAttachment(folder.write("second.pdf", "4"));
    sendHtml(sender, "<img src=\"cid:one\">");
    const std::string& w = sender.wire;
    const std::size_t one = w.find("filename=\"one.png\""), two = w.find("filename=\"two.png\"");
    const std::size_t first = w.find("filename=\"first.pdf\""), second = w.find("filename=\"second.pdf\"");
    // Checking the last position is enough. npos is the largest value, so each "less than" below
    // fails if its left side was not found.
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, first);
    EXPECT_LT(first, second);
    EXPECT_NE(w.find("Content-ID: <one>\r\nContent-Disposition: inline; filename=\"one.png\""), std::string::npos);
    EXPECT_NE(w.find("Content-Location: two.png\r\nContent-Disposition: inline; filename=\"two.png\""), std::string::npos);
}

TEST(Attachments, ClearRemovesFilesOnlyWhenAsked) {
    TempFolder folder;
    CapturingSender sender;
    const std::string kept = folder.write("kept.pdf", "k");
    sender.AddAttachment(kept);
    // With false only the sender's list is emptied; the file stays on disk.
    sender.ClearAttachments(false);
    EXPECT_EQ(sender.AttachmentCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(kept));

    const std::string attachment = folder.write("gone.pdf", "g");
    const std::string related = folder.write("gone.gif", "g");
    sender.AddAttachment(attachment);
    sender.AddRelatedFile(related, "cid:g");
    // With true the files themselves are deleted, related files as well as attachments.
    sender.ClearAttachments(true);
    EXPECT_FALSE(std::filesystem::exists(attachment));
    EXPECT_FALSE(std::filesystem::exists(related));
    // relatedFiles and relatedNames belong together, one name for each file, so both must be
    // emptied; a name left behind would be matched with the wrong file later.
    EXPECT_TRUE(sender.relatedFiles.empty());
    EXPECT_TRUE(sender.relatedNames.empty());
}

}  // namespace
