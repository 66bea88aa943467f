// Retrieval when the sizes of the LIST answer are wrong: a message longer or shorter than LIST
// said, or one LIST did not mention at all, is read whole up to its "." line, and the next
// command's status is the server's answer to that command.
#include "protocol/pop3_fixture.h"

#include <string>

namespace pop3test {
namespace {

std::string bodyOfLines(int count, const std::string& prefix) {
    std::string body;
    for (int i = 0; i < count; ++i) body += prefix + std::to_string(i) + "\n";
    return body;
}

struct SizeCase {
    std::string name;
    std::string listEntries;  // the LIST answer's entries for the 3-message mailbox; "<size>" is
                              // message 2's true size
    int bodyLines;            // lines of message 2's body
};

class Pop3ListDisagreesTest : public Pop3Test, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Pop3ListDisagreesTest, MessageIsReadToItsEndLine) {
    const SizeCase& c = GetParam();
    const std::string body = bodyOfLines(c.bodyLines, "line number ") + ".starts with a dot\n..\n";
    const std::string message = "Subject: Two\r\nFrom: ann@example.test\r\n\r\n" + body;
    std::string entries = c.listEntries;
    if (std::size_t at = entries.find("<size>"); at != std::string::npos)
        entries.replace(at, 6, std::to_string(message.size() + c.bodyLines + 4));  // CR LF on the wire
    start(loginWithList(3, "+OK\r\n" + entries + ".\r\n") +
          Dialogue{{"RETR 2\r\n", "+OK " + std::to_string(message.size()) + " octets\r\n" + wireMessage(message)},
                   {"DELE 2\r\n", "+OK message 2 deleted\r\n"},
                   {"RETR 3\r\n", "+OK\r\n" + wireMessage("Subject: Three\r\n\r\nlast\r\n")},
                   quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    EXPECT_EQ(client_.Retrieve(2), 1);
    EXPECT_EQ(client_.Subject(), "Two");
    EXPECT_EQ(std::string(client_.BodyText()), body);
    EXPECT_EQ(client_.currentLength, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(client_.DeleteMessage(2), 1);
    EXPECT_STREQ(client_.LastResponse(), "+OK message 2 deleted\r\n");
    EXPECT_EQ(client_.Retrieve(3), 1);
    EXPECT_EQ(client_.Subject(), "Three");
    EXPECT_STREQ(client_.BodyText(), "last\n");
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Pop3ListDisagreesTest,
    ::testing::Values(SizeCase{"AsListed", "1 10\r\n2 <size>\r\n3 30\r\n", 18},
                      SizeCase{"ShorterThanListed", "1 10\r\n2 100000\r\n3 30\r\n", 3},
                      SizeCase{"MuchLongerThanListed", "1 10\r\n2 20\r\n3 30\r\n", 2000},
                      SizeCase{"NotListed", "1 10\r\n3 30\r\n", 500},
                      SizeCase{"NotListedAndEmpty", "1 10\r\n3 30\r\n", 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// TOP gives the headers and one body line; the whole message can be fetched after it.
TEST_F(Pop3Test, HeadersThenWholeMessage) {
    const std::string message = "Subject: Report\r\nTo: bob@example.test\r\n\r\nfirst\r\nsecond\r\n";
    start(loginWithList(1, "+OK\r\n1 " + std::to_string(message.size()) + "\r\n.\r\n") +
          Dialogue{{"TOP 1 1\r\n", "+OK\r\n" + wireMessage("Subject: Report\r\nTo: bob@example.test\r\n\r\nfirst\r\n")},
                   {"RETR 1\r\n", "+OK\r\n" + wireMessage(message)},
                   quit()});
    ASSERT_EQ(open(), 1);
    ASSERT_GT(login(), 0);
    client_.retrieveMode = 0;
    EXPECT_EQ(client_.RetrieveHeaders(1), 1);
    EXPECT_EQ(client_.retrieveMode, 0);
    EXPECT_EQ(client_.Subject(), "Report");
    EXPECT_EQ(client_.Retrieve(1), 1);
    EXPECT_STREQ(client_.BodyText(), "first\nsecond\n");
    finish();
}

}  // namespace
}  // namespace pop3test
