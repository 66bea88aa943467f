// Sender::HtmlToText: the plain-text rendering of HTML bodies for the alternative part.
#include <gtest/gtest.h>

#include <string>

#include "send/sender.h"

namespace {

// Feeds small HTML fragments to Sender::HtmlToText and compares the whole result, so a stray blank
// or line end fails a case too. Each HtmlCase is one parameter of the HtmlToText suite, and its
// name becomes part of the test name. A separate test at the end covers a tag far longer than
// normal input.
struct HtmlCase {
    const char* name;
    std::string html;
    std::string expected;
};

class HtmlToText : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToText, Renders) {
    const HtmlCase& c = GetParam();
    // Pointer and length go in separately, so the empty case passes a length of 0.
    EXPECT_EQ(Sender::HtmlToText(c.html.data(), c.html.size()).str(), c.expected);
}

// Cases that look alike pin different rules. An ampersand starts an entity only when a name and a
// semicolon follow: "&foo;" is unknown and vanishes, while in "AT&T rocks;" a blank comes before
// the semicolon, so the text stays. Case names may hold only letters, digits and underscores and
// must differ, as googletest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToText,
    ::testing::Values(
        HtmlCase{"heading_upper_case_then_blank_line", "<h1>Intro</h1>Text", "\r\nINTRO\r\n\r\nText"},
        HtmlCase{"list_items", "<ul><li>One<li>Two</ul>", "\r\n  * One\r\n  * Two"},
        HtmlCase{"greater_than_entity", "a &gt; b", "a > b"},
        HtmlCase{"every_entity", "&amp;&#39;&lt;&GT;&quot;&nbsp;&copy;&reg;", "&'<>\" (C)(R)"},
        HtmlCase{"unknown_entity_dropped", "a&foo;b", "ab"},
        HtmlCase{"title_dropped", "<title>Secret Title</title>Hi", "Hi"},
        HtmlCase{"body_discards_the_head", "<html><head><title>T</title></head><body>Visible</body></html>",
                 "Visible\r\n\r\n"},
        HtmlCase{"pre_keeps_white_space", "<pre>a\r\n  b</pre>x   y\n z", "a\n  bx y z"},
        HtmlCase{"white_space_collapsed", "a  \n\t b", "a b"},
        HtmlCase{"no_blank_at_line_start", "a<br>\n  b", "a\r\nb"},
        HtmlCase{"br_forms", "a<br/>b<BR />c<br\n>d", "a\r\nb\r\nc\r\nd"},
        HtmlCase{"paragraphs", "<p>One</p><P class=x>Two", "\r\n\r\nOne\r\n\r\n\r\n\r\nTwo"},
        HtmlCase{"div", "<div>a</div>b", "\r\n\r\na\r\n\r\nb"},
        HtmlCase{"table_row", "<tr>x", "\r\n\r\nx"},
        HtmlCase{"rule", "a<hr>b", "a\r\n" + std::string(72, '-') + "\r\nb"},
        HtmlCase{"bold_upper_case", "<b>bold</b> x", "BOLD x"},
        HtmlCase{"link_text_kept", "<a href=\"http://x/\">link</a>", "link"},
        HtmlCase{"quoted_greater_than_inside_tag", "<a title=\"x>y\" href='a>b'>link</a>", "link"},
        HtmlCase{"ampersand_in_a_tag_value", "<a href=\"?a=1&b=2\">link</a> more; x", "link more; x"},
        HtmlCase{"bare_ampersand_is_text", "AT&T rocks; a & b", "AT&T rocks; a & b"},
        HtmlCase{"ampersand_at_the_end", "Q&A", "Q&A"},
        HtmlCase{"carriage_returns_ignored", "a\r\rb", "ab"},
        HtmlCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

TEST(HtmlToTextLimits, VeryLongTagIsCutNotGrown) {
    // The tag is over 100000 characters long, yet it must still act as a paragraph, giving two
    // line ends, and none of its attribute text may leak in front of "after".
    std::string html = "<p " + std::string(100000, 'x') + ">after";
    EXPECT_EQ(Sender::HtmlToText(html.data(), html.size()).str(), "\r\n\r\nafter");
}

}  // namespace
