// How the SMTP client reads address texts: the bare address of an entry and the split of a
// recipient text into entries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "send/smtp_client.h"

namespace {

struct ExtractCase {
    std::string text;
    std::string address;
};

TEST(SmtpAddressTest, ExtractsTheBareAddress) {
    // An address in angle brackets wins over the text around it, so the quoted comma and the
    // trailing comment of the "Doe, John" entry play no part. Without brackets, comments and outer
    // white space are dropped, which leaves nothing when the text is only a comment.
    const std::vector<ExtractCase> cases = {
        {"a@b.test", "a@b.test"},
        {"  a@b.test \t", "a@b.test"},
        {"Name <a@b.test>", "a@b.test"},
        {"\"Doe, John\" <j@d.test> (work)", "j@d.test"},
        {"<a@b.test", "a@b.test"},             // no closing '>': the rest
        {"<>", ""},                           // the null sender
        {"a@b.test (comment)", "a@b.test"},
        {"  a@b.test   (comment (nested))", "a@b.test"},
        {"(only a comment)", ""},
        {"", ""},
    };
    for (const ExtractCase& c : cases) {
        EXPECT_EQ(SmtpClient::ExtractAddress(c.text), c.address) << "text: " << c.text;
    }
}

TEST(SmtpAddressTest, AddressIsCutAtTheBufferLimit) {
    const std::string longAddress(3000, 'x');
    // The same 3000 characters come bare, in brackets and before a comment, so each form has to
    // keep to the limit. The address is cut to exactly kAddressMax characters, not refused or
    // emptied.
    for (const std::string& text : {longAddress, "<" + longAddress + ">", longAddress + " (c)"}) {
        EXPECT_EQ(SmtpClient::ExtractAddress(text).size(), SmtpClient::kAddressMax);
    }
}

struct SplitCase {
    std::string text;
    std::vector<std::string> entries;
};

TEST(SmtpAddressTest, SplitsRecipientTexts) {
    // A comma splits only outside quotes and comments, and comments nest: in "a@b (x (y, z) w),
    // c@d" the comma after y lies two levels deep and stays, while the one after the last
    // parenthesis splits. An unclosed quote or parenthesis takes the rest of the text into its
    // entry.
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a@b", {"a@b"}},
        {"a@b, c@d,e@f", {"a@b", "c@d", "e@f"}},
        {"a@b,", {"a@b"}},                                    // a last comma adds nothing
        {"a@b,,c@d", {"a@b", "", "c@d"}},                      // empty entries are kept
        {"\"Doe, John\" <j@d>, k@e", {"\"Doe, John\" <j@d>", "k@e"}},
        {"a@b (Smith, Jo), c@d", {"a@b (Smith, Jo)", "c@d"}},
        {"a@b (x (y, z) w), c@d", {"a@b (x (y, z) w)", "c@d"}},
        {"a@b (unclosed, c@d", {"a@b (unclosed, c@d"}},
        {"\"unclosed, c@d", {"\"unclosed, c@d"}},
        {"!a@b, \\c@d", {"!a@b", "\\c@d"}},
        {"a@b,\r\n\tc@d", {"a@b", "c@d"}},                     // folded: white space behind ','
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> got;
        for (std::string_view entry : SmtpClient::SplitRecipients(c.text)) got.emplace_back(entry);
        EXPECT_EQ(got, c.entries) << "text: " << c.text;
    }
}

TEST(SmtpAddressTest, OnlyPlainEntriesAreRecipients) {
    // The split keeps empty entries and those that start with '!' or a backslash, so it is this
    // check that tells them from real recipients.
    EXPECT_TRUE(SmtpClient::IsRecipientEntry("a@b"));
    EXPECT_TRUE(SmtpClient::IsRecipientEntry("Name <a@b>"));
    EXPECT_FALSE(SmtpClient::IsRecipientEntry(""));
    EXPECT_FALSE(SmtpClient::IsRecipientEntry("!a@b"));   // shown in the headers, not delivered to
    EXPECT_FALSE(SmtpClient::IsRecipientEntry("\\a@b"));
}

}  // namespace
