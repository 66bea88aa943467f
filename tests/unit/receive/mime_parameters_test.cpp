// RFC 2231 parameters: continuations, charset and language, the mix, and the broken forms (a
// missing piece, a bad charset, a bad percent escape) read the way Python's email package reads
// them; then the part names the parser takes from them, cleaned like every other name.
#include <gtest/gtest.h>

#include <string>

#include "receive/mime_parameters.h"
#include "unit/receive/parse_helpers.h"

namespace {

using parsetest::parse;
using parsetest::Result;
using parsetest::Settings;

struct ParameterCase {
    const char* value;
    const char* expected;  // nullptr: no such parameter
};

TEST(MimeParameters, ReadsEveryForm) {
    const ParameterCase cases[] = {
        {"attachment; filename=\"a.txt\"", "a.txt"},
        {"attachment; filename=a.txt ; size=3", "a.txt"},
        {"attachment; FileName=\"upper.txt\"", "upper.txt"},
        {"attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"attachment; filename*=utf-8'fr'caf%C3%A9.txt", "caf\xC3\xA9.txt"},
        {"attachment; filename*=''a%20b.txt", "a b.txt"},
        {"attachment; filename*=a%20b.txt", "a b.txt"},  // no charset part at all
        {"attachment; filename*0=\"long\"; filename*1=\"name.txt\"", "longname.txt"},
        {"attachment; filename*0*=UTF-8''r%C3%A9; filename*1*=sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"attachment; filename*0*=UTF-8''r%C3%A9; filename*1=\"sum\"; filename*2*=%C3%A9.pdf",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"attachment; filename*1*=b.txt; filename*0*=UTF-8''a", "ab.txt"},  // any order
        {"attachment; filename=\"a.txt\"; filename*=UTF-8''b%C3%A9.txt", "a.txt"},  // the first wins
        {"attachment; filename*=UTF-8''b%C3%A9.txt; filename=\"a.txt\"", "b\xC3\xA9.txt"},
        {"attachment; filename*0*=UTF-8''a; filename*2*=c.txt", "ac.txt"},  // a gap in extended pieces
        {"attachment; filename*0=\"a\"; filename*2=\"c.txt\"", "a"},       // a plain piece after a gap
        {"attachment; filename*=x-nonesuch''b%C3%A9.txt", "b\xC3\xA9.txt"},  // the bytes, whatever the charset
        {"attachment; filename*=UTF-8''50%G1%.txt", "50%G1%.txt"},
        {"attachment; filename*=UTF-8''a%4", "a%4"},
        {"attachment; filename*=UTF-8''..%2F..%2Fevil.txt", "../../evil.txt"},
        {"attachment; filename*0=\"=?utf-8?q?caf=C3=A9?=\"; filename*1=\".txt\"", "caf\xC3\xA9.txt"},
        {"attachment; filename=\"semi;colon \\\"q\\\".txt\"", "semi;colon \"q\".txt"},
        {"attachment; name=\"n.txt\"", nullptr},
        {"attachment", nullptr},
        {"attachment; filename*x=bad", nullptr},
        {"", nullptr},
    };
    for (const ParameterCase& c : cases) {
        const std::optional<std::string> got = mime::parameter(c.value, "filename", 255);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.value;
        } else {
            EXPECT_EQ(got.value_or("<none>"), c.expected) << c.value;
        }
    }
}

TEST(MimeParameters, ExtendedFormsAreRecognised) {
    EXPECT_TRUE(mime::hasExtendedParameter("a; name*=x", "name"));
    EXPECT_TRUE(mime::hasExtendedParameter("a; NAME*0=x", "name"));
    EXPECT_FALSE(mime::hasExtendedParameter("a; name=x", "name"));
    EXPECT_FALSE(mime::hasExtendedParameter("a; filename*=x", "name"));
    EXPECT_FALSE(mime::hasExtendedParameter("a; x=\"name*=y\"", "name"));
}

TEST(MimeParameters, LongValuesAreCutBetweenCharacters) {
    std::string value = "a; filename*=UTF-8''";
    for (int i = 0; i < 200; ++i) value += "%C3%A9";
    const std::string got = mime::parameter(value, "filename", 255).value();
    EXPECT_EQ(got.size(), 254u);  // 127 whole characters, not 255 bytes with half of one
    EXPECT_EQ(got.substr(252), "\xC3\xA9");
}

TEST(MimeParameters, PartNamesAreDecodedAndCleaned) {
    struct Case {
        const char* headers;
        const char* name;
    };
    const Case cases[] = {
        {"Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\n", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Content-Type: application/pdf; name*=UTF-8''n%C3%A9.pdf\n", "n\xC3\xA9.pdf"},
        {"Content-Disposition: attachment;\n filename*0*=UTF-8''r%C3%A9;\n filename*1*=sum%C3%A9.pdf\n",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Content-Disposition: attachment; filename*=UTF-8''..%2F..%2Fevil.txt\n", ".._.._evil.txt"},
        {"Content-Disposition: attachment; filename*=UTF-8''..\n", "__"},
        {"Content-Disposition: attachment; filename*=UTF-8''a%00b\n", "a_b"},
        {"Content-Disposition: attachment; filename*=UTF-8''c%3A%5Cx\n", "c__x"},
        // Encoded words in a quoted value are decoded without "-dh" too.
        {"Content-Type: text/plain; name=\"=?utf-8?q?caf=C3=A9.txt?=\"\n", "caf\xC3\xA9.txt"},
        {"Content-Disposition: attachment; filename=\"=?UTF-8?B?Y2Fmw6kudHh0?=\"\n", "caf\xC3\xA9.txt"},
        // Raw UTF-8 stays as it is.
        {"Content-Disposition: attachment; filename=\"caf\xC3\xA9.txt\"\n", "caf\xC3\xA9.txt"},
        // The first name of the block still wins, whichever form it has.
        {"Content-Type: text/plain; name=\"first.txt\"\nContent-Disposition: attachment; filename*=UTF-8''second.txt\n",
         "first.txt"},
        {"Content-Disposition: attachment; filename*=UTF-8''first.txt\nContent-Type: text/plain; name=\"second.txt\"\n",
         "first.txt"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.extract = 1;
        const std::string message = std::string("Content-Type: multipart/mixed; boundary=b\n\n--b\n") + c.headers +
                                    "\ndata\n--b--\n";
        const Result r = parse(message, s);
        ASSERT_EQ(r.parts.size(), 1u) << c.headers;
        EXPECT_EQ(r.parts[0].name, c.name) << c.headers;
    }
}

}  // namespace
