// The header encoder: exact words and folding points for texts and addresses, and for long names
// and mixed scripts the rules every result must keep (lines of at most 78 characters, words of at
// most 75, no character split between two words, the text decoding back to itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/encoded_word.h"
#include "codec/header_text.h"
#include "receive/rfc2047_decoder.h"

namespace {

// nameColumns is the width already taken on the first line by the field name, for example 9 for
// "Subject: ". It shortens the first line only.
struct ExactCase {
    const char* name;
    std::string value;
    const char* charset;
    HeaderKind kind;
    std::size_t nameColumns;
    std::string expected;
};

TEST(HeaderText, ExactWordsAndFolds) {
    // A std::string and not a literal, so that "caf" + e9 joins texts.
    const std::string e9(1, '\xE9');
    const ExactCase cases[] = {
        {"ascii text unchanged, however long", std::string(200, 'a'), "utf-8", HeaderKind::Text, 9,
         std::string(200, 'a')},
        {"ascii address unchanged", "\"Smith, J\" <j@x.org>", "utf-8", HeaderKind::Address, 4, "\"Smith, J\" <j@x.org>"},
        {"short text is the one word it always was", "caf" + e9 + " ok?", "iso-8859-1", HeaderKind::Text, 9,
         "=?iso-8859-1?q?caf=E9=20ok=3F?="},
        {"display name only", "Jos" + e9 + " <j@x.org>", "iso-8859-1", HeaderKind::Address, 4,
         "=?iso-8859-1?q?Jos=E9?= <j@x.org>"},
        {"quoted display name loses its quotes", "\"Jos" + e9 + ", M.\" <j@x.org>", "iso-8859-1",
         HeaderKind::Address, 6, "=?iso-8859-1?q?Jos=E9=2C_M=2E?= <j@x.org>"},
        {"comment", "j@x.org (Jos" + e9 + ")", "iso-8859-1", HeaderKind::Address, 6,
         "j@x.org (=?iso-8859-1?q?Jos=E9?=)"},
        {"utf-8 address kept as it is", "J\xC3\xB6rg <j\xC3\xB6rg@m\xC3\xBCller.example>", "utf-8",
         HeaderKind::Address, 6, "=?utf-8?q?J=C3=B6rg?= <j\xC3\xB6rg@m\xC3\xBCller.example>"},
        {"bare utf-8 address", "j\xC3\xB6rg@example.org", "utf-8", HeaderKind::Address, 4, "j\xC3\xB6rg@example.org"},
        {"ascii name before a utf-8 address", "Jo <j\xC3\xB6@x.org>", "utf-8", HeaderKind::Address, 4,
         "Jo <j\xC3\xB6@x.org>"},
        {"list of two", "A" + e9 + " <a@x.org>, b@y.org", "iso-8859-1", HeaderKind::Address, 6,
         "=?iso-8859-1?q?A=E9?= <a@x.org>, b@y.org"},
        {"folded text: 77, 75 and the rest", std::string(40, '\xE9'), "iso-8859-1", HeaderKind::Text, 9,
         "=?iso-8859-1?q?" + [] { std::string s; for (int i = 0; i < 17; ++i) s += "=E9"; return s; }() +
             "?=\r\n =?iso-8859-1?q?" + [] { std::string s; for (int i = 0; i < 19; ++i) s += "=E9"; return s; }() +
             "?=\r\n =?iso-8859-1?q?=E9=E9=E9=E9?="},
        {"utf-8 character not split at the fold", std::string("ab") + [] {
             // Each of these characters takes three bytes and so nine columns. The field name, the
             // frame of 12, "ab" and six characters make 9 + 12 + 2 + 54 = 77, so the seventh
             // moves to the next line.
             std::string s; for (int i = 0; i < 7; ++i) s += "\xE2\x82\xAC"; return s; }(),
         "utf-8", HeaderKind::Text, 9,
         "=?utf-8?q?ab=E2=82=AC=E2=82=AC=E2=82=AC=E2=82=AC=E2=82=AC=E2=82=AC?=\r\n =?utf-8?q?=E2=82=AC?="},
        {"address goes to the next line when it does not fit", std::string(20, '\xE9') + " <" +
             std::string(30, 'a') + "@example.org>", "iso-8859-1", HeaderKind::Address, 4,
         "=?iso-8859-1?q?" + [] { std::string s; for (int i = 0; i < 19; ++i) s += "=E9"; return s; }() +
             "?=\r\n =?iso-8859-1?q?=E9?= <" + std::string(30, 'a') + "@example.org>"},
        {"a charset whose characters can't be found stays one word", std::string(60, '\x82'), "Shift_JIS",
         HeaderKind::Text, 9,
         "=?Shift_JIS?q?" + [] { std::string s; for (int i = 0; i < 60; ++i) s += "=82"; return s; }() + "?="},
        {"encoding off", "caf" + e9, "utf-8", HeaderKind::Text, 9, "caf" + e9},
    };
    for (const ExactCase& c : cases) {
        // The switch hangs on the text of the case's name: if that row is renamed here or in the
        // table alone, it runs with encoding enabled and fails.
        const int enabled = std::string(c.name) == "encoding off" ? 0 : 1;
        EXPECT_EQ(EncodeHeaderText(c.value, c.charset, enabled, c.kind, c.nameColumns), c.expected) << c.name;
    }
}

TEST(HeaderText, ShortTextsAreByteForByteTheSingleWord) {
    // Up to the longest word that fits behind "Subject: " (9 + 17 + 51 = 77 characters).
    for (const std::string& value : {std::string("\xC9t\xE9 2024"), std::string(".caf\xE9"), std::string("a_b?=c \xFF"),
                                     std::string(17, '\xE9')}) {
        // EncodeHeaderWord does not fold and serves as the reference: while a value fits on the
        // first line, the folding function must return the same bytes, whether the value starts
        // with an 8-bit byte or a dot, or contains characters that need encoding.
        EXPECT_EQ(EncodeHeaderText(value, "us-ascii", 1, HeaderKind::Text, 9),
                  EncodeHeaderWord("us-ascii", 1, Str(value)).str())
            << value;
    }
}

// Splits at "\r\n" and keeps the blank that starts a continuation line, which the callers rely on.
// The text behind the last break is added too, so a value without breaks gives one line, and an
// empty one gives one empty line.
std::vector<std::string> lines(const std::string& folded) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = folded.find("\r\n", start)) != std::string::npos; start = at + 2) {
        out.push_back(folded.substr(start, at - start));
    }
    out.push_back(folded.substr(start));
    return out;
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A continuation byte, 0x80 to 0xBF, in the place of a lead byte gives 0 and is refused.
        // This is how a word that starts in the middle of a character is noticed.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // Catches a character cut off at the end: "\xE2\x82" announces three bytes but has two.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// What a reader makes of the folded value: unfolded (the line breaks dropped), the blanks between
// two words dropped, the words decoded.
std::string decoded(const std::string& folded) {
    std::string joined;
    for (const std::string& line : lines(folded)) joined += line;
    // After the line breaks are gone, the blank of each continuation line stands between two words
    // as "?= =?". Erasing one character at offset 2 removes just that blank; each pass takes one
    // match away, so the search can start from the front again until none is left.
    for (std::size_t at; (at = joined.find("?= =?")) != std::string::npos;) joined.erase(at + 2, 1);
    return mime::decodeHeaderWords(joined);
}

TEST(HeaderText, LongNamesAndMixedScriptsKeepTheRules) {
    // The literal is split before the 'e' because e is a hexadecimal digit and would otherwise be
    // taken into the escape \x9F. The text mixes characters of one, two, three and four bytes.
    const std::string mixed = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                              "\xF0\x9F\x98\x80 plain ASCII words, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";
    std::string longText;
    for (int i = 0; i < 6; ++i) longText += mixed;
    longText.pop_back();  // a display name is read without the blanks around it
    // Unquoted, a ',' would end the address.
    std::string noComma = longText;
    noComma.erase(std::remove(noComma.begin(), noComma.end(), ','), noComma.end());
    struct Case {
        std::string value;
        HeaderKind kind;
        std::size_t nameColumns;
        std::string phrase;  // what a reader must see
    };
    // The same text starts once at column 9 and once at column 14, so the folds fall on different
    // characters. The two addresses carry it as a quoted and as an unquoted display name.
    const Case cases[] = {
        {longText, HeaderKind::Text, 9, longText},
        {longText, HeaderKind::Text, 14, longText},
        {"\"" + longText + "\" <someone@example.org>", HeaderKind::Address, 6, longText},
        {noComma + " <someone@example.org>", HeaderKind::Address, 4, noComma},
    };
    for (const Case& c : cases) {
        const std::string out = EncodeHeaderText(c.value, "UTF-8", 1, c.kind, c.nameColumns);
        const std::vector<std::string> all = lines(out);
        // Makes sure the value was really folded; with a single line the checks on continuation
        // lines would pass without testing anything.
        ASSERT_GT(all.size(), 5u);
        for (std::size_t k = 0; k < all.size(); ++k) {
            // The first line shares its 78 columns with the field name, so that width is added for
            // k == 0.
            EXPECT_LE(all[k].size() + (k == 0 ? c.nameColumns : 0), kHeaderLineMax) << all[k];
            if (k > 0) {
                // A continuation line has to start with a blank, since without it the line would
                // be read as a new header field.
                EXPECT_EQ(all[k][0], ' ');
            }
            // Every word holds whole characters.
            for (std::size_t at = 0; (at = all[k].find("=?", at)) != std::string::npos;) {
                // The search starts behind the 10 characters of "=?UTF-8?q?". Started earlier, it
                // would take the last '?' of that opening and the '=' of a first triplet such as
                // "=C3" for the end of the word.
                const std::size_t end = all[k].find("?=", at + 10);
                ASSERT_NE(end, std::string::npos);
                EXPECT_LE(end + 2 - at, kEncodedWordMax);
                // Each word is decoded by itself. Decoding them joined would hide a character
                // whose bytes were spread over two words.
                EXPECT_TRUE(validUtf8(mime::decodeHeaderWords(all[k].substr(at, end + 2 - at)))) << all[k];
                at = end + 2;
            }
        }
        const std::string back = decoded(out);
        // The quotes around a display name are gone after encoding, so both addresses are expected
        // as the bare phrase followed by the address.
        EXPECT_EQ(back, c.kind == HeaderKind::Text ? c.phrase : c.phrase + " <someone@example.org>");
    }
}

}  // namespace
