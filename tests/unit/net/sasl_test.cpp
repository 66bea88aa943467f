// The SASL messages and exchanges, apart from any protocol: the mechanism names, the offer test
// of a capability line, the bytes of each message, and the order of a LOGIN exchange.
#include <gtest/gtest.h>

#include <string>

#include "net/sasl.h"

namespace {

using sasl::Mechanism;

// MechanismNamed takes letters of either case but needs the whole name: the prefix "cram" and the
// trailing blank in "PLAIN " both give an empty result, so nothing is trimmed or completed for the
// caller.
TEST(Sasl, MechanismNamesWithoutRegardToCase) {
    EXPECT_EQ(sasl::MechanismNamed("plain"), Mechanism::Plain);
    EXPECT_EQ(sasl::MechanismNamed("Cram-MD5"), Mechanism::CramMd5);
    EXPECT_EQ(sasl::MechanismNamed("XOAUTH2"), Mechanism::XOAuth2);
    EXPECT_EQ(sasl::MechanismNamed("LOGIN"), Mechanism::Login);
    EXPECT_FALSE(sasl::MechanismNamed("cram"));
    EXPECT_FALSE(sasl::MechanismNamed(""));
    EXPECT_FALSE(sasl::MechanismNamed("PLAIN "));
}

// A word may end at a blank, at the CRLF or at the end of the text, and may start after "=", so an
// offer written as "=plain" counts. "PLAINX" and "LOGINS" guard against a plain substring search,
// which would find PLAIN and LOGIN in them.
TEST(Sasl, OffersMatchesWholeWordsOnly) {
    EXPECT_TRUE(sasl::Offers("PLAIN LOGIN CRAM-MD5\r\n", Mechanism::CramMd5));
    EXPECT_TRUE(sasl::Offers("=plain login", Mechanism::Plain));
    EXPECT_FALSE(sasl::Offers("PLAINX LOGINS", Mechanism::Plain));
    EXPECT_FALSE(sasl::Offers("PLAIN LOGINS", Mechanism::Login));
    EXPECT_FALSE(sasl::Offers("", Mechanism::XOAuth2));
}

TEST(Sasl, MessagesHoldTheirSeparators) {
    // The explicit length 9 is needed because the message starts with a NUL byte: 1 + 5 for
    // "alice" + 1 + 2 for "pw". Without it the expected string would be built as empty.
    EXPECT_EQ(sasl::PlainMessage("alice", "pw"), std::string("\0alice\0pw", 9));
    // The literal is split after \x01 because a hex escape takes every hex digit that follows it,
    // and the "a" of "auth" is one.
    EXPECT_EQ(sasl::XOAuth2Message("a@b", "tok"), "user=a@b\x01" "auth=Bearer tok\x01\x01");
}

TEST(Sasl, CramMd5DigestIsTheRfcExample) {
    if (!sasl::Available(Mechanism::CramMd5)) GTEST_SKIP() << "built without OpenSSL";
    // RFC 2195, section 2.
    EXPECT_EQ(sasl::CramMd5Message("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(Sasl, Base64StaysOnOneLineAndRefusesGarbage) {
    // 5000 bytes become 6668 characters of Base64, long enough for an encoder that wraps its lines
    // to betray itself.
    const std::string long64 = sasl::Base64(std::string(5000, 'x'));
    EXPECT_EQ(long64.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(sasl::DecodeBase64(long64), std::string(5000, 'x'));
    // A line end after the text is tolerated, so a challenge can be decoded as it was read; a
    // blank inside the text is not.
    EXPECT_EQ(sasl::DecodeBase64("aGk=\r\n"), "hi");
    EXPECT_FALSE(sasl::DecodeBase64("a b"));
    EXPECT_FALSE(sasl::DecodeBase64("!!!"));
}

// Answer goes by the position in the exchange: the user name first, the password second. The third
// call gives no value at all, which differs from the empty string that means "send an empty line".
TEST(Sasl, LoginAnswersUserThenPasswordThenNothing) {
    sasl::Exchange exchange(Mechanism::Login, "alice", "pw");
    EXPECT_FALSE(exchange.InitialResponse());
    EXPECT_EQ(exchange.Answer("VXNlcm5hbWU6"), sasl::Base64("alice"));
    EXPECT_EQ(exchange.Answer("UGFzc3dvcmQ6"), sasl::Base64("pw"));
    EXPECT_FALSE(exchange.Answer(""));
}

TEST(Sasl, ClientFirstMechanismsAnswerAnErrorChallengeWithAnEmptyLine) {
    sasl::Exchange sent(Mechanism::XOAuth2, "alice", "tok");
    ASSERT_TRUE(sent.InitialResponse());
    // InitialSent tells the exchange that its message has gone out with the command. The next
    // challenge can then only be the server's error report, which is answered with an empty line
    // so that the server can finish the exchange.
    sent.InitialSent();
    EXPECT_EQ(sent.Answer("eyJzdGF0dXMiOiI0MDEifQ=="), "");
    // Without the initial response on the command, the first (empty) challenge gets it.
    sasl::Exchange asked(Mechanism::Plain, "alice", "pw");
    EXPECT_EQ(asked.Answer(""), sasl::Base64(sasl::PlainMessage("alice", "pw")));
}

TEST(Sasl, CramMd5RefusesAChallengeThatIsNoBase64) {
    if (!sasl::Available(Mechanism::CramMd5)) GTEST_SKIP() << "built without OpenSSL";
    sasl::Exchange exchange(Mechanism::CramMd5, "tim", "x");
    EXPECT_FALSE(exchange.Answer("not base64!"));
    // A new exchange keeps the refusal above from influencing this result. An empty challenge is
    // refused too, since the digest needs the server's text.
    sasl::Exchange empty(Mechanism::CramMd5, "tim", "x");
    EXPECT_FALSE(empty.Answer(""));
}

}  // namespace
