// International header texts of Sender messages: display names encoded with the address kept,
// long texts folded, the charset of "-charset:" in every word, UTF-8 domains of header addresses
// in A-label form unless the message goes out under SMTPUTF8.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/idn.h"
#include "receive/mime_parameters.h"
#include "receive/rfc2047_decoder.h"
#include "send/sender.h"
#include "send_test_support.h"

namespace {

using sendtest::CapturingSender;
using sendtest::TempFolder;

// A Sender whose message goes out under SMTPUTF8, as SmtpClient sets it.
class Utf8Sender : public CapturingSender {
public:
    Utf8Sender() { utf8Addresses_ = true; }
};

// expected starts at the beginning of a line and may run over folded lines, with their CRLF and
// leading white space.
struct HeaderCase {
    const char* name;
    std::string from;
    std::string to;
    std::string subject;
    std::function<void(Sender&)> setUp;
    std::string expected;  // the lines that must stand in the header block, in this order
};

TEST(InternationalHeaders, WordsFoldsAndAddresses) {
    auto utf8 = [](Sender& s) { s.SetCharset("UTF-8"); };
    // In a display name the quotes vanish, the comma becomes =2C and a blank becomes an
    // underscore, while Organization writes =20. In the long subject each character takes 9
    // columns: six of them make a word of 66, or 75 with "Subject: ", and a seventh would make 84.
    // The fold falls between characters, so each word decodes by itself.
    const HeaderCase cases[] = {
        {"from name", "J\xC3\xB6rg <j@example.org>", "t@x.org", "Hi", utf8,
         "From: =?UTF-8?q?J=C3=B6rg?= <j@example.org>\r\n"},
        {"to names of two entries", "a@example.org", "\"M\xC3\xBCller, A\" <a@x.org>, B\xC3\xA9 <b@y.org>", "Hi", utf8,
         "To: =?UTF-8?q?M=C3=BCller=2C_A?= <a@x.org>,\r\n\t=?UTF-8?q?B=C3=A9?= <b@y.org>\r\n"},
        {"organization", "a@example.org", "t@x.org", "Hi",
         [](Sender& s) {
             s.SetCharset("utf-8");
             s.SetOrganization("Caf\xC3\xA9 S.A.");
         },
         "Organization: =?utf-8?q?Caf=C3=A9=20S.A.?=\r\n"},
        {"charset option names every word", "Jos\xE9 <j@example.org>", "t@x.org", "Hi",
         [](Sender& s) { s.SetCharset("iso-8859-1"); }, "From: =?iso-8859-1?q?Jos=E9?= <j@example.org>\r\n"},
        {"long subject folded", "a@example.org", "t@x.org",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", utf8,
         "Subject: =?UTF-8?q?=E6=97=A5=E6=9C=AC=E8=AA=9E=E6=97=A5=E6=9C=AC=E8=AA=9E?=\r\n"
         " =?UTF-8?q?=E6=97=A5=E6=9C=AC=E8=AA=9E?=\r\n"},
        {"quoted-printable off writes the bytes", "J\xC3\xB6rg <j@example.org>", "t@x.org", "Hi",
         [](Sender& s) { s.quotedPrintable = 0; }, "From: J\xC3\xB6rg <j@example.org>\r\n"},
    };
    for (const HeaderCase& c : cases) {
        CapturingSender sender;
        if (c.setUp) c.setUp(sender);
        const std::string body = "Body\n";
        sender.SendMessage(c.from, "", c.to, c.subject, body.data(), 5, "", "", "", "");
        // The wire gets a CRLF in front because To is its first line and would otherwise have none
        // to match.
        EXPECT_NE(("\r\n" + sender.wire).find("\r\n" + c.expected), std::string::npos) << c.name << "\n" << sender.wire;
    }
}

TEST(InternationalHeaders, DomainsInAddressesTakeTheirALabelsWithoutSmtpUtf8) {
    // Without the library no A-labels can be made, so the expected domains could not appear.
    if (!IdnAvailable()) GTEST_SKIP() << "built without libidn2";
    const std::string body = "Body\n";
    CapturingSender plain;
    // The literal is split after \xBC because the c of "cher" is a hex digit and would be read as
    // part of the escape.
    plain.SendMessage("a@b\xC3\xBC" "cher.example", "", "J\xC3\xB6rg <j@m\xC3\xBCller.example>", "Hi", body.data(), 5,
                      "", "", "", "");
    EXPECT_NE(plain.wire.find("To: =?us-ascii?q?J=C3=B6rg?= <j@xn--mller-kva.example>\r\n"), std::string::npos)
        << plain.wire;
    EXPECT_NE(plain.wire.find("From: a@xn--bcher-kva.example\r\n"), std::string::npos) << plain.wire;

    Utf8Sender utf8;
    // Here the local part is not ASCII either, and both addresses must come out byte for byte.
    utf8.SendMessage("j\xC3\xB6rg@b\xC3\xBC" "cher.example", "", "t@m\xC3\xBCller.example", "Hi", body.data(), 5, "",
                     "", "", "");
    EXPECT_NE(utf8.wire.find("From: j\xC3\xB6rg@b\xC3\xBC" "cher.example\r\n"), std::string::npos) << utf8.wire;
    EXPECT_NE(utf8.wire.find("To: t@m\xC3\xBCller.example\r\n"), std::string::npos) << utf8.wire;
}

// The header lines of one file part, from its Content-Type line to the blank line.
std::string filePartHeaders(const std::string& fileName) {
    // The part is made from a real file, so the folder must live until WriteFilePart is done.
    TempFolder folder;
    CapturingSender sender;
    sender.BeginContent();
    sender.WriteFilePart("BOUND", Str(folder.write(fileName, "data\n")), nullptr);
    sender.EndContent();
    const std::size_t start = sender.wire.find("Content-Type: ");
    // Adding 2 keeps the CRLF of the last header line and leaves out the blank line after it.
    return sender.wire.substr(start, sender.wire.find("\r\n\r\n", start) + 2 - start);
}

// name= carries an encoded word, filename*= the percent form. Both say UTF-8 although the sender's
// charset was left at its default.
TEST(InternationalFileNames, BothFormsForANameThatIsNotAscii) {
    EXPECT_EQ(filePartHeaders("r\xC3\xA9sum\xC3\xA9.pdf"),
              "Content-Type: application/pdf; name=\"=?UTF-8?q?r=C3=A9sum=C3=A9=2Epdf?=\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\r\n");
    // A plain name keeps its one form.
    EXPECT_EQ(filePartHeaders("plain name.pdf"),
              "Content-Type: application/pdf; name=\"plain name.pdf\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"plain name.pdf\"\r\n");
}

TEST(InternationalFileNames, LongNamesFoldAndReadBackWhole) {
    std::string name;
    // Twelve rounds of 10 bytes give 120 bytes, too long for one line once encoded. The tail adds
    // quotes, a semicolon and a percent sign, which have a meaning of their own in parameters.
    for (int i = 0; i < 12; ++i) name += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ";  // 日本語
    name += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 (\"copy\"; 100%).txt";
    const std::string headers = filePartHeaders(name);
    std::string unfolded;
    std::size_t start = 0;
    // Undoes the folding while measuring each line without its CRLF. The headers end in CRLF, so
    // no rest is left behind the loop.
    for (std::size_t at; (at = headers.find("\r\n", start)) != std::string::npos; start = at + 2) {
        EXPECT_LE(at - start, kHeaderLineMax) << headers.substr(start, at - start);
        unfolded += headers.substr(start, at - start);
        // A following line that starts with a blank continues this one, so no line feed is put
        // between them. After the last line the comparison meets an empty rest and a line feed is
        // added, which the searches below need.
        if (headers.compare(at + 2, 1, " ") != 0) unfolded += "\n";
    }
    const std::size_t type = unfolded.find("Content-Type: ");
    const std::size_t disposition = unfolded.find("Content-Disposition: ");
    // Must stop the test here, since substr with npos would throw.
    ASSERT_NE(disposition, std::string::npos) << headers;
    const std::string typeLine = unfolded.substr(type, unfolded.find('\n', type) - type);
    const std::string dispositionLine = unfolded.substr(disposition, unfolded.find('\n', disposition) - disposition);
    // The RFC 2231 pieces join to the name ...
    EXPECT_TRUE(mime::hasExtendedParameter(dispositionLine, "filename")) << dispositionLine;
    EXPECT_EQ(mime::parameter(dispositionLine, "filename", 4096).value_or(""), name);
    // ... and so do the encoded words of name= (white space between words is no part of them).
    const std::size_t open = typeLine.find("name=\"") + 6;
    std::string words = typeLine.substr(open, typeLine.find('"', open) - open);
    // Each pass removes one blank between two words, so the loop ends. Blanks of the name itself
    // are encoded and stay.
    for (std::size_t at; (at = words.find("?= =?")) != std::string::npos;) words.erase(at + 2, 1);
    EXPECT_EQ(mime::decodeHeaderWords(words), name);
}

}  // namespace
