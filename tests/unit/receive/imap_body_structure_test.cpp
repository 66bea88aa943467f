// BODYSTRUCTURE into numbered part descriptors: one part, mixed, alternative inside mixed,
// related and signed, an attached message, the parameter rules, odd and hostile input.
#include "receive/body_structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Structure texts as an IMAP server sends them are parsed by ParseBodyStructure, and the resulting
// descriptors are compared in order. linesOf turns each descriptor into one line of text through
// partLine, so a whole tree can be checked as a list of strings; the tests further down look at
// single fields such as names and disposition. Descriptors come parent first, then its children
// from left to right, and the section number carries the nesting. The sample parts kPlain, kPdf
// and kHtml are joined into larger structures by plain string concatenation.
std::vector<std::string> linesOf(const std::string& structure) {
    std::vector<std::string> lines;
    for (const PartDescriptor& part : imap::ParseBodyStructure(structure)) lines.push_back(partLine(part));
    return lines;
}

const std::string kPlain = R"(("TEXT" "PLAIN" ("CHARSET" "us-ascii") NIL NIL "7BIT" 1152 23 NIL NIL NIL NIL))";
// Two sizes are given on purpose: the expected lines take 45000, the size field of the encoded
// body, and not the 33000 of the disposition's SIZE parameter.
const std::string kPdf =
    R"(("APPLICATION" "PDF" ("NAME" "report.pdf") NIL NIL "BASE64" 45000 NIL ("ATTACHMENT" ("FILENAME" "report.pdf" "SIZE" "33000")) NIL NIL))";
// Written in small letters, unlike the other two, to show that type, subtype and encoding are
// passed on in the case they came in.
const std::string kHtml = R"(("text" "html" ("charset" "utf-8") NIL NIL "quoted-printable" 900 12 NIL NIL NIL NIL))";

// One structure text and the lines expected for it; an empty list means that no descriptor comes
// out.
struct StructureCase {
    std::string name;
    std::string structure;
    std::vector<std::string> lines;
};

class BodyStructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(BodyStructureTest, SectionsAndFields) { EXPECT_EQ(linesOf(GetParam().structure), GetParam().lines); }

// The outermost part is TEXT, whether it is a single part or a multipart, and its children are 1,
// 2 and so on, then 1.1 and 1.2 below. An attached message with a multipart body adds a line for
// that body, 2.TEXT, before 2.1 and 2.2; one with a single body gives just 3.1. In the truncated
// case the multipart's subtype never arrives, so it stays empty after the slash, while the child
// that was complete is kept.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BodyStructureTest,
    ::testing::Values(
        StructureCase{"OneTextPart", kPlain, {"part:TEXT, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152"}},
        StructureCase{"MixedTextAndPdf",
                      "(" + kPlain + kPdf + R"( "MIXED" ("BOUNDARY" "x") NIL NIL NIL))",
                      {"part:TEXT, MIME=MULTIPART/MIXED, charset=, encoding=, size=0",
                       "part:1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152",
                       "part:2, MIME=APPLICATION/PDF, charset=, encoding=BASE64, size=45000"}},
        StructureCase{"AlternativeInsideMixed",
                      "((" + kPlain + kHtml + R"( "alternative" ("boundary" "a") NIL NIL NIL))" + kPdf + R"( "mixed" ("boundary" "m")))",
                      {"part:TEXT, MIME=MULTIPART/mixed, charset=, encoding=, size=0",
                       "part:1, MIME=MULTIPART/alternative, charset=, encoding=, size=0",
                       "part:1.1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152",
                       "part:1.2, MIME=text/html, charset=utf-8, encoding=quoted-printable, size=900",
                       "part:2, MIME=APPLICATION/PDF, charset=, encoding=BASE64, size=45000"}},
        StructureCase{"AlternativeAlone", "(" + kPlain + kHtml + R"( "ALTERNATIVE"))",
                      {"part:TEXT, MIME=MULTIPART/ALTERNATIVE, charset=, encoding=, size=0",
                       "part:1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152",
                       "part:2, MIME=text/html, charset=utf-8, encoding=quoted-printable, size=900"}},
        StructureCase{"SignedRelated",
                      "((" + kHtml + R"(("IMAGE" "PNG" NIL "<logo@x>" NIL "BASE64" 2048 NIL NIL NIL NIL) "RELATED"))"
                          R"(("APPLICATION" "PGP-SIGNATURE" ("NAME" "sig.asc") NIL NIL "7BIT" 488 NIL NIL NIL NIL) "SIGNED"))",
                      {"part:TEXT, MIME=MULTIPART/SIGNED, charset=, encoding=, size=0",
                       "part:1, MIME=MULTIPART/RELATED, charset=, encoding=, size=0",
                       "part:1.1, MIME=text/html, charset=utf-8, encoding=quoted-printable, size=900",
                       "part:1.2, MIME=IMAGE/PNG, charset=, encoding=BASE64, size=2048",
                       "part:2, MIME=APPLICATION/PGP-SIGNATURE, charset=, encoding=7BIT, size=488"}},
        StructureCase{"AttachedMessage",
                      "(" + kPlain +
                          R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 3000 ("Mon, 1 Jan 2024 00:00:00 +0000" "Inner [x]" NIL NIL NIL NIL NIL NIL NIL "<id@x>") )" +
                          "(" + kPlain + kPdf + R"( "MIXED") 60))"
                          R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 400 (NIL "One" NIL NIL NIL NIL NIL NIL NIL NIL) )" + kPlain +
                          R"( 9) "REPORT"))",
                      {"part:TEXT, MIME=MULTIPART/REPORT, charset=, encoding=, size=0",
                       "part:1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152",
                       "part:2, MIME=MESSAGE/RFC822, charset=, encoding=7BIT, size=3000",
                       "part:2.TEXT, MIME=MULTIPART/MIXED, charset=, encoding=, size=0",
                       "part:2.1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152",
                       "part:2.2, MIME=APPLICATION/PDF, charset=, encoding=BASE64, size=45000",
                       "part:3, MIME=MESSAGE/RFC822, charset=, encoding=7BIT, size=400",
                       "part:3.1, MIME=TEXT/PLAIN, charset=us-ascii, encoding=7BIT, size=1152"}},
        StructureCase{"NonExtensibleBody", R"(("TEXT" "PLAIN" NIL NIL NIL "8BIT" 12 1))",
                      {"part:TEXT, MIME=TEXT/PLAIN, charset=, encoding=8BIT, size=12"}},
        StructureCase{"Empty", "", {}}, StructureCase{"NotAList", "NIL", {}},
        StructureCase{"Truncated", R"((("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 5)",
                      {"part:TEXT, MIME=MULTIPART/, charset=, encoding=, size=0",
                       "part:1, MIME=TEXT/PLAIN, charset=utf-8, encoding=7BIT, size=5"}}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return info.param.name; });

TEST(BodyStructure, OnlyTheFirstParameterNamesCharsetOrName) {
    const std::vector<PartDescriptor> named =
        imap::ParseBodyStructure(R"(("TEXT" "PLAIN" ("NAME" "notes.txt" "CHARSET" "utf-8") NIL NIL "7BIT" 10 1 NIL NIL NIL NIL))");
    // The count is asserted before the element is used, since an index into an empty vector is
    // undefined.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, "notes.txt");
    // CHARSET is present but stands second, after NAME, so it is not taken up.
    EXPECT_EQ(named[0].charset, "");
    // The same rule with the order turned round: charset comes first and is kept, and the name
    // after it is dropped. Small letters in the parameter names make no difference.
    const std::vector<PartDescriptor> charset =
        imap::ParseBodyStructure(R"(("TEXT" "PLAIN" ("charset" "iso-8859-1" "name" "a.txt") NIL NIL "7BIT" 10 1))");
    ASSERT_EQ(charset.size(), 1u);
    EXPECT_EQ(charset[0].charset, "iso-8859-1");
    EXPECT_EQ(charset[0].name, "");
}

TEST(BodyStructure, DispositionAndFileName) {
    // Three descriptors result: index 0 is the multipart itself, 1 the text and 2 the PDF.
    const std::vector<PartDescriptor> parts = imap::ParseBodyStructure("(" + kPlain + kPdf + " \"MIXED\")");
    ASSERT_EQ(parts.size(), 3u);
    // name comes from the parameters of the content type and fileName from those of the
    // disposition; they only happen to be equal in this sample.
    EXPECT_EQ(parts[2].name, "report.pdf");
    EXPECT_EQ(parts[2].disposition, "ATTACHMENT");
    EXPECT_EQ(parts[2].fileName, "report.pdf");
    // NIL in place of the disposition becomes an empty string.
    EXPECT_EQ(parts[1].disposition, "");
    // Quoted strings keep their escapes' characters.
    const std::vector<PartDescriptor> quoted = imap::ParseBodyStructure(
        R"(("APPLICATION" "OCTET-STREAM" NIL NIL NIL "BASE64" 3 NIL ("inline" ("filename" "a \"b\" \\c.bin")) NIL NIL))");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].fileName, "a \"b\" \\c.bin");
    EXPECT_EQ(quoted[0].disposition, "inline");
}

// Input size must not decide how deep the parser goes or how many descriptors it returns, so
// nesting and breadth are each pushed beyond their limit.
TEST(BodyStructure, DeepAndWideInputIsBounded) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "(";
    deep += kPlain;
    for (int i = 0; i < 5000; ++i) deep += " \"MIXED\")";
    // Followed all the way down, this input would give 5001 descriptors, one for each of the 5000
    // multiparts and one for the text. The check is an upper bound and leaves open how many levels
    // are reported before the parser stops.
    EXPECT_LE(imap::ParseBodyStructure(deep).size(), static_cast<std::size_t>(imap::kMaxStructureDepth) + 2);
    std::string wide = "(";
    for (int i = 0; i < 20000; ++i) wide += kPlain;
    wide += " \"MIXED\")";
    // The full list would have 20001 entries, the multipart included. Equality shows that the
    // result is cut off at the limit and not thrown away.
    EXPECT_EQ(imap::ParseBodyStructure(wide).size(), imap::kMaxStructureParts);
}

TEST(BodyStructure, Rfc2231FileNamesAreJoinedAndDecoded) {
    // The number between the asterisks gives the place of each piece, and the last asterisk marks
    // it as percent-encoded. The character set stands only in the first piece, ahead of the two
    // apostrophes, and holds for the second as well.
    const std::vector<PartDescriptor> parts = imap::ParseBodyStructure(
        R"(("APPLICATION" "PDF" NIL NIL NIL "BASE64" 3 NIL ("attachment" ("filename*0*" "UTF-8''r%C3%A9" )"
        R"("filename*1*" "sum%C3%A9.pdf")) NIL NIL))");
    ASSERT_EQ(parts.size(), 1u);
    // %C3%A9 becomes the two bytes C3 A9, so "r%C3%A9" and "sum%C3%A9.pdf" join into one UTF-8
    // name without the character set prefix.
    EXPECT_EQ(parts[0].fileName, "r\xC3\xA9sum\xC3\xA9.pdf");
}

}  // namespace
