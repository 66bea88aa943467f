// Posting an article: POST, its 340, the article in news mode (one Newsgroups line, no To or Cc,
// dot-stuffed, ended by "."), "X-no-archive: yes" when asked for, and refusals of POST and of
// the article.
#include "protocol/nntp_fixture.h"

#include <string>
#include <vector>

namespace nntptest {
namespace {

// The header lines of an article (up to the empty line).
std::vector<std::string> headerLines(const std::string& article) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < article.size()) {
        std::size_t end = article.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        lines.push_back(article.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(prefix)) return i;
    }
    return lines.size();
}

TEST_F(NntpDialogueTest, ArticleGoesToEveryGroupOfToAndCcInOneNewsgroupsLine) {
    start({post(), article(), quit()});
    client_.quotedPrintable = 0;  // the body goes as it is, so its leading dot must be doubled
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("comp.lang.c, alt.test", "misc.test"), 1);
    EXPECT_EQ(client_.messageWritten, 1);
    Transcript transcript = finish();
    ASSERT_EQ(transcript.messages.size(), 1u);
    const std::string& text = transcript.messages[0];
    const std::vector<std::string> headers = headerLines(text);
    EXPECT_EQ(headers.at(0), "Newsgroups: comp.lang.c,alt.test,misc.test");
    EXPECT_EQ(indexOf(headers, "To:"), headers.size());
    EXPECT_EQ(indexOf(headers, "Cc:"), headers.size());
    EXPECT_NE(indexOf(headers, "From: poster@example.test"), headers.size());
    EXPECT_NE(indexOf(headers, "Subject: Test post"), headers.size());
    EXPECT_EQ(indexOf(headers, "X-no-archive:"), headers.size());
    // The body's leading dot is doubled on the wire and the article ends with the "." line.
    EXPECT_TRUE(contains(text, "\r\n..A line that starts with a dot.\r\n")) << text;
    EXPECT_TRUE(text.ends_with("\r\n\r\n.\r\n")) << text;
}

TEST_F(NntpDialogueTest, NoArchiveHeaderComesRightBeforeMessageIdAndXMailer) {
    start({post(), article(), quit()});
    client_.noArchive = 1;
    client_.messageId = 1;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("alt.test"), 1);
    Transcript transcript = finish();
    ASSERT_EQ(transcript.messages.size(), 1u);
    const std::vector<std::string> headers = headerLines(transcript.messages[0]);
    const std::size_t noArchive = indexOf(headers, "X-no-archive: yes");
    ASSERT_LT(noArchive + 2, headers.size());
    EXPECT_EQ(headers[noArchive], "X-no-archive: yes");
    EXPECT_TRUE(headers[noArchive + 1].starts_with("Message-ID: ")) << headers[noArchive + 1];
    EXPECT_TRUE(headers[noArchive + 2].starts_with("X-Mailer: ZELKOR (")) << headers[noArchive + 2];
    EXPECT_EQ(headers[noArchive - 1], "MIME-Version: 1.0");
}

TEST_F(NntpDialogueTest, ListFormJoinsTheGroupsOfEachList) {
    start({post(), article(), quit()});
    ASSERT_EQ(open(), 1);
    StrList to, cc, bcc;
    to.Push(Str("alt.one"));
    to.Push(Str("alt.two"));
    cc.Push(Str("misc.three"));
    EXPECT_EQ(client_.SendMessageToLists(Str("poster@example.test"), Str(""), to, Str("Lists"), kBody.data(),
                                         static_cast<std::uint32_t>(kBody.size()), Str(""), cc, bcc, Str("")),
              1);
    Transcript transcript = finish();
    ASSERT_EQ(transcript.messages.size(), 1u);
    EXPECT_EQ(headerLines(transcript.messages[0]).at(0), "Newsgroups: alt.one,alt.two,misc.three");
}

TEST_F(NntpDialogueTest, TwoArticlesOnOneConnection) {
    start({post(), article(), post(), article(), quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send("alt.test"), 1);
    EXPECT_EQ(send("alt.test"), 1);
    EXPECT_EQ(finish().messages.size(), 2u);
}

// Refusals: the result is negative and the status holds the server's line; a refused POST
// sends no header at all.
struct RefusalCase {
    std::string name;
    Dialogue dialogue;
    std::string status;
};

class NntpRefusalTest : public NntpDialogueTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NntpRefusalTest, IsANegativeResultWithTheServersLine) {
    start(GetParam().dialogue);
    ASSERT_EQ(open(), 1);
    EXPECT_LT(send("alt.test"), 0);
    EXPECT_EQ(client_.Status(), GetParam().status);
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NntpRefusalTest,
    ::testing::Values(
        RefusalCase{"PostingNotPermitted", {post("440 posting not permitted\r\n"), quit()},
                    "440 posting not permitted\r\n"},
        RefusalCase{"ArticleRejected", {post(), article("441 no such group\r\n"), quit()}, "441 no such group\r\n"},
        // Without a login there is nothing to answer a 480 with.
        RefusalCase{"AuthenticationWantedWithoutLogin", {post("480 authentication required\r\n"), quit()},
                    "480 authentication required\r\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(NntpDialogueTest, RefusedGreetingFailsTheOpen) {
    start({quit()}, "502 you have no permission to talk\r\n");
    EXPECT_LT(open(), 0);
    finish();
}

}  // namespace
}  // namespace nntptest
