// IMAP strings as command arguments: which form a value takes, the quoting of '"' and '\', and
// commands split at their literals with secrets masked in the echo.
#include "imap/imap_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using imap::ImapCommand;
using imap::StringForm;

struct FormCase {
    std::string value;
    StringForm form;
    // Left empty for literal and refused values, where it is never compared.
    std::string quoted;  // for Quoted values
};

TEST(ImapStringTest, FormAndQuoting) {
    // Quoting is the usual form, even for an empty value, a tab or text that looks like a literal
    // announcement. One byte above 127 asks for a literal. CR, LF and NUL are refused in both
    // forms, and the row with the NUL needs its explicit length of 4 to keep the bytes behind it.
    const std::vector<FormCase> cases = {
        {"", StringForm::Quoted, "\"\""},
        {"INBOX", StringForm::Quoted, "\"INBOX\""},
        {"Sent Items", StringForm::Quoted, "\"Sent Items\""},
        {"a\"b\\c", StringForm::Quoted, "\"a\\\"b\\\\c\""},
        {"\\\\", StringForm::Quoted, "\"\\\\\\\\\""},
        {"{5}", StringForm::Quoted, "\"{5}\""},
        {"tab\there", StringForm::Quoted, "\"tab\there\""},
        {"caf\xC3\xA9", StringForm::Literal, ""},
        {"\xFF", StringForm::Literal, ""},
        {"line\r\nbreak", StringForm::Refused, ""},
        {"cr\r", StringForm::Refused, ""},
        {"\nlf", StringForm::Refused, ""},
        {std::string("n\0ul", 4), StringForm::Refused, ""},
        // A refusal wins over an 8-bit byte anywhere.
        {"caf\xC3\xA9\n", StringForm::Refused, ""},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(imap::FormOf(c.value), c.form) << c.value;
        // Quoted is called only for values that may be quoted, so its handling of other input is
        // not tested here.
        if (c.form == StringForm::Quoted) {
            EXPECT_EQ(imap::Quoted(c.value), c.quoted);
        }
    }
}

TEST(ImapStringTest, HoldsLineBreak) {
    EXPECT_FALSE(imap::HoldsLineBreak("plain"));
    EXPECT_TRUE(imap::HoldsLineBreak("a\rb"));
    EXPECT_TRUE(imap::HoldsLineBreak("a\nb"));
}

TEST(ImapCommandTest, QuotedArgumentsMakeOnePiece) {
    ImapCommand command(7, "LOGIN");
    EXPECT_TRUE(command.String("us\"er"));
    EXPECT_TRUE(command.String("pa\\ss", true));
    command.End();
    ASSERT_EQ(command.Pieces().size(), 1u);
    EXPECT_EQ(command.Pieces()[0], "7 LOGIN \"us\\\"er\" \"pa\\\\ss\"\r\n");
    // The mask is always four stars here, whatever the length of the secret.
    EXPECT_EQ(command.EchoText(), "7 LOGIN \"us\\\"er\" \"****\"\r\n");
}

TEST(ImapCommandTest, LiteralsSplitTheCommand) {
    ImapCommand command(3, "APPEND");
    EXPECT_TRUE(command.String("F\xC3\xB6lder"));
    // Text given to Atom goes in as it stands: "{120}" looks like an announcement but starts no
    // new piece, unlike a literal made by String.
    command.Atom("(\\Seen)").Atom("{120}").End();
    // The count is in bytes: the folder name has six letters, one of them two bytes long, so it is
    // announced as {7}.
    const std::vector<std::string> expected = {"3 APPEND {7}\r\n", "F\xC3\xB6lder (\\Seen) {120}\r\n"};
    EXPECT_EQ(command.Pieces(), expected);
    EXPECT_EQ(command.EchoText(), "3 APPEND {7} F\xC3\xB6lder (\\Seen) {120}\r\n");
}

TEST(ImapCommandTest, SecretLiteralIsMaskedInTheEcho) {
    ImapCommand command(2, "LOGIN");
    EXPECT_TRUE(command.String("user"));
    EXPECT_TRUE(command.String("p\xC3\xA4ss", true));
    command.End();
    const std::vector<std::string> expected = {"2 LOGIN \"user\" {5}\r\n", "p\xC3\xA4ss\r\n"};
    EXPECT_EQ(command.Pieces(), expected);
    // The announcement {5} is missing from the echo as well, since it would give away the length
    // of the secret.
    EXPECT_EQ(command.EchoText(), "2 LOGIN \"user\" \"****\"\r\n");
}

TEST(ImapCommandTest, RefusedValueAppendsNothing) {
    ImapCommand command(4, "LOGIN");
    // The refusal is only reported by the return value. The command stays usable and gains not
    // even a blank, as the text below shows, so the caller has to check the result.
    EXPECT_FALSE(command.String("bad\r\nvalue"));
    EXPECT_TRUE(command.String("ok"));
    command.End();
    ASSERT_EQ(command.Pieces().size(), 1u);
    EXPECT_EQ(command.Pieces()[0], "4 LOGIN \"ok\"\r\n");
    EXPECT_EQ(command.EchoText(), "4 LOGIN \"ok\"\r\n");
}

}  // namespace
