/*
 * Feeds hostile and ordinary mail HTML to the sanitizer and checks the markup that comes out.
 * Hostile input is judged by what must be absent from the output, ordinary input by the exact
 * output text. The tests that call sanitizeHtml directly skip themselves when the build has no
 * HTML parser, while the fallback and the address rules are checked in either build.
 */
#include "web/html_sanitizer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/ascii.h"
#include "web/html_allow_list.h"

namespace {
// Ignores ASCII case, so a script tag kept in its mixed spelling is still caught by the lower-case
// patterns below.
bool has(const std::string& text, std::string_view part) { return ascii::findNoCase(text, part).has_value(); }
}  // namespace

TEST(HtmlSanitizer, HostileHtmlLosesEverythingThatRuns) {
    if (!htmlSanitizerAvailable()) GTEST_SKIP() << "built without the HTML parser";
    // The usual filter-evasion cases: none of these may keep script, handlers, frames, forms or
    // addresses that run or load anything.
    const char* cases[] = {
        "<script>alert(1)</script>",
        "<SCRIPT SRC=http://x/x.js></SCRIPT>",
        "<ScRiPt>alert(1)</sCrIpT>",
        "<scr<script>ipt>alert(1)</script>",
        "<img src=x onerror=alert(1)>",
        "<IMG SRC=\"jav&#x09;ascript:alert(1);\">",
        "<IMG SRC=&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)>",
        "<a href=\"&#14;  javascript:alert(1)\">x</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\"java\nscript:alert(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<body onload=alert(1)>",
        "<div style=\"background:url(javascript:alert(1))\">x</div>",
        "<svg onload=alert(1)><script>alert(1)</script></svg>",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<iframe src=\"http://x/\"></iframe>",
        "<object data=\"x.swf\"></object><embed src=\"x.swf\">",
        "<form action=\"http://evil/\"><form><input name=zelkor_pass></form></form>",
        "<base href=\"http://evil/\"><meta http-equiv=refresh content=\"0;url=http://evil/\"><link rel=stylesheet href=x>",
        "<!--<script>alert(1)</script>--><!--#include virtual=\"/etc/passwd\"-->",
        "<div onmouseover\n=alert(1)>x</div>",
        "<p <script>alert(1)</script>>",
        "<style>@import 'http://evil/x.css';</style>",
        "<img src=\"data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+\">",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
        "<textarea></textarea><script>alert(1)</script>",
        "<table background=\"javascript:alert(1)\"><td>x</td></table>",
        "<a href=\"/cgi-bin/zelkor.exe/?-cgi:-rm&-msg:1\">relative</a>",
        "<template><script>alert(1)</script></template>",
        "<xmp><script>alert(1)</script></xmp>",
    };
    for (const char* html : cases) {
        const std::string out = sanitizeHtml(html).str();
        SCOPED_TRACE(html);
        // Searched in the whole output, attribute values included, because an address does its
        // harm exactly there. The href pattern with a slash covers the relative cgi-bin row: such
        // a link would resolve against the host that serves the page.
        for (const char* bad : {"javascript:", "vbscript:", "data:text", "data:image/svg", "href=\"/", "<!--"})
            EXPECT_FALSE(has(out, bad)) << "kept " << bad << " in: " << out;
        // Markup and handlers, outside the attribute values (which are escaped text).
        const std::string tags = std::regex_replace(out, std::regex("=\"[^\"]*\""), "=\"\"");
        // With the values emptied, a word such as onerror inside a title does not count as a
        // handler. The noscript row, whose title holds a whole img tag, is the kind of input where
        // this matters.
        for (const char* bad : {"<script", "onerror", "onload", "onmouseover", "<iframe", "<object", "<embed", "<form",
                                "<input", "<base", "<meta", "<link", "<style", "<svg", "<math", "style=", "background=",
                                "<img src=x"})
            EXPECT_FALSE(has(tags, bad)) << "kept " << bad << " in: " << out;
    }
}

TEST(HtmlSanitizer, KeepsTheMessageAndPutsRemoteImagesBehindALink) {
    if (!htmlSanitizerAvailable()) GTEST_SKIP() << "built without the HTML parser";
    struct Case {
        const char* html;
        const char* out;
    };
    // Whole strings are compared, so the rows fix the serialisation as well as the filtering:
    // border=1 gains quotes, the parser adds the tbody, target is dropped and rel is added. A
    // remote image becomes a link labelled with its alt text, so nothing is fetched until the
    // reader follows it, while an inline PNG stays an image. An unknown element loses its tags but
    // keeps its text.
    const Case cases[] = {
        {"<p>Hello <b>there</b> &amp; <i>you</i></p>", "<p>Hello <b>there</b> &amp; <i>you</i></p>"},
        {"<table border=1><tr><td align=right>1</td></tr></table>",
         "<table border=\"1\"><tbody><tr><td align=\"right\">1</td></tr></tbody></table>"},
        {"<a href=\"https://example.org/?a=1&b=2\" target=_top>x</a>",
         "<a href=\"https://example.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">x</a>"},
        {"<img src=\"http://203.0.113.9/t.png\" alt=\"logo\">",
         "<a href=\"http://203.0.113.9/t.png\" rel=\"noopener noreferrer\">[image: logo]</a>"},
        {"<img src=\"data:image/png;base64,iVBO\" width=2>", "<img src=\"data:image/png;base64,iVBO\" width=\"2\">"},
        {"<font color=red face=Arial>r</font><br><hr>", "<font color=\"red\" face=\"Arial\">r</font><br><hr>"},
        {"<unknown>text</unknown>", "text"},
        {"a < b > c \"q\"", "a &lt; b &gt; c &quot;q&quot;"},
        {"<div id=x class=y title=\"t\">d</div>", "<div title=\"t\">d</div>"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizeHtml(c.html), c.out) << c.html;
}

TEST(HtmlSanitizer, DeepNestingAndTheFallback) {
    std::string deep;
    // None of the 20000 divs is closed, so the tree is as deep as the loop count. The check asks
    // only that the text x survives, which sanitized markup and escaped source can both satisfy,
    // so no skip is needed.
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    deep += "x";
    const Str out = safeHtmlBody(deep);
    EXPECT_NE(out.view().find('x'), std::string_view::npos);
    // The fallback shows the source itself: the tags are escaped inside a pre element, so a
    // browser displays them and parses none of them.
    EXPECT_EQ(htmlAsText("<b>x</b>"), "<pre>&lt;b&gt;x&lt;/b&gt;</pre>");
}

TEST(HtmlAllowList, Addresses) {
    EXPECT_TRUE(linkAllowed(" https://x/"));
    EXPECT_TRUE(linkAllowed("mailto:a@b"));
    // Browsers drop tabs and line ends from an address, so a tab inside the scheme must not hide
    // it from the check.
    EXPECT_FALSE(linkAllowed("java\tscript:x"));
    // The colon comes after a slash here, and after a question mark in the next line, so neither
    // address has a scheme, and an address without one is refused.
    EXPECT_FALSE(linkAllowed("/relative:x"));
    EXPECT_FALSE(linkAllowed("?-cgi:-rm"));
    EXPECT_TRUE(inlineImage("DATA:image/GIF;base64,R0l"));
    // SVG is a document format that can carry script, so it does not count as an inline image; nor
    // does a type with no data behind it.
    EXPECT_FALSE(inlineImage("data:image/svg+xml,<svg>"));
    EXPECT_FALSE(inlineImage("data:image/png"));
}
