// Modified UTF-7 folder names: encoding, decoding, the well-formedness rules, and the choice of
// wire form for a name the user gave.
#include "receive/imap_utf7.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf7Case {
    std::string utf8;
    std::string wire;
};

class ModifiedUtf7Test : public ::testing::TestWithParam<Utf7Case> {};

TEST_P(ModifiedUtf7Test, EncodesAndDecodesBothWays) {
    const Utf7Case& c = GetParam();
    EXPECT_EQ(imap::EncodeModifiedUtf7(c.utf8), c.wire);
    EXPECT_EQ(imap::DecodeModifiedUtf7(c.wire), c.utf8);
    EXPECT_EQ(imap::FolderNameForWire(c.utf8), c.wire);
    EXPECT_EQ(imap::FolderNameForUser(c.wire), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModifiedUtf7Test,
    ::testing::Values(Utf7Case{"INBOX", "INBOX"}, Utf7Case{"Sent Items", "Sent Items"}, Utf7Case{"", ""},
                      Utf7Case{"Tom & Jerry", "Tom &- Jerry"}, Utf7Case{"say \"hi\"", "say \"hi\""},
                      Utf7Case{"Entw\xC3\xBC" "rfe", "Entw&APw-rfe"},
                      // RFC 3501's own example: ~peter/mail/日本語/台北
                      Utf7Case{"~peter/mail/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE5\x8F\xB0\xE5\x8C\x97",
                               "~peter/mail/&ZeVnLIqe-/&U,BTFw-"},
                      Utf7Case{"\xF0\x9F\x93\xA7 mail", "&2D3c5w- mail"},  // outside the BMP: a surrogate pair
                      Utf7Case{"a\tb", "a&AAk-b"}, Utf7Case{"\xC3\xA9\xC3\xA9\xC3\xA9", "&AOkA6QDp-"}));

TEST(ModifiedUtf7, MalformedWireNamesDoNotDecode) {
    for (const std::string wire : {"&", "&AOk", "a&-&", "&AO-", "&A-", "&AGE-" /* 'a' shifted */, "&2D0-" /* lone high */,
                                   "&3gc-" /* lone low */, "caf\xC3\xA9", "a\tb", "&AOk!-"}) {
        EXPECT_FALSE(imap::DecodeModifiedUtf7(wire)) << wire;
        EXPECT_EQ(imap::FolderNameForUser(wire), wire);  // shown as it came
    }
}

TEST(ModifiedUtf7, NamesAlreadyInWireFormGoAsTheyAre) {
    EXPECT_EQ(imap::FolderNameForWire("&ZeVnLIqe-"), "&ZeVnLIqe-");
    EXPECT_EQ(imap::FolderNameForWire("R&-D"), "R&-D");
    EXPECT_EQ(imap::FolderNameForWire("R&D"), "R&-D");
}

TEST(ModifiedUtf7, InvalidUtf8BytesAreTakenAsLatin1) {
    EXPECT_EQ(imap::EncodeModifiedUtf7("caf\xE9"), "caf&AOk-");
    EXPECT_EQ(imap::EncodeModifiedUtf7("\xC0\xAF"), "&AMAArw-");  // an overlong '/' is two Latin-1 bytes
}

}  // namespace
