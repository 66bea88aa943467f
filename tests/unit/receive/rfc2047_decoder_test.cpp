// Encoded words in header values: B and Q words, text around them, and malformed words.
#include <gtest/gtest.h>

#include <string>

#include "receive/rfc2047_decoder.h"

namespace {

TEST(Rfc2047Decoder, Words) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"=?utf-8?q?caf=C3=A9?=", "caf\xC3\xA9"},
        {"=?UTF-8?Q?a_b?=", "a b"},
        {"=?utf-8?b?SGVsbG8=?=", "Hello"},
        {"=?utf-8?B?SGVsbA?=", "Hell"},
        {"Re: =?iso-8859-1?q?J=F6rg?= here", "Re: J\xF6rg here"},
        {"=?a?q?x?= =?a?q?y?=", "x y"},  // the blank between two words is kept
        {"=?a?q?x?==?a?q?y?=", "xy"},
        {"=?a?x?unknown?=", "unknown"},
        {"=?a?q?=4", "@"},                 // no closing: decoded to the end
        {"=?a?q?=Zz?=", std::string(1, '\0')},  // non-hex digits count as 0
        {"=?a?q?=4Z?=", "@"},              // a non-hex second digit: the first digit times 16
        {"=?utf-8", ""},
        {"=?utf-8?", ""},
        {"=?utf-8?q", ""},
        {"x=?", "x"},
        {"a = b ?= c", "a = b ?= c"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mime::decodeHeaderWords(in), out) << in;
}

TEST(Rfc2047Decoder, LongValuesDecodeInLinearTime) {
    std::string value;
    for (int i = 0; i < 100000; ++i) value += "=?utf-8?b?YWJj?= ";
    const std::string decoded = mime::decodeHeaderWords(value);
    EXPECT_EQ(decoded.size(), 400000u);
    EXPECT_EQ(decoded.substr(0, 8), "abc abc ");
}

}  // namespace
