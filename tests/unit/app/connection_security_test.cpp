// Where "-token:" finds the token, and which TLS each connection of a run gets.
#include <gtest/gtest.h>

#include <fstream>

#include "connection_security.h"
#include "net/tls_settings.h"
#include "net/tls_transport.h"
#include "run_settings.h"
#include "support/temp_folder.h"

namespace {

// Commands of the system's interpreter: one that prints a token and more, one that prints nothing.
#ifdef _WIN32
constexpr const char* kPrintsToken = "|(echo tok-from-cmd& echo rest)";
constexpr const char* kPrintsNothing = "|rem";
#else
constexpr const char* kPrintsToken = "|printf 'tok-from-cmd\\nrest'";
constexpr const char* kPrintsNothing = "|true";
#endif

TEST(ResolveToken, LiteralFileOrCommand) {
    testsupport::TempFolder folder;
    const std::string path = folder.path() + "/token";
    std::ofstream(path) << "  ya29.from-file \r\nsecond line\n";
    std::string error;
    EXPECT_EQ(resolveToken(Str("ya29.literal"), error), "ya29.literal");
    EXPECT_EQ(resolveToken(Str("@" + path), error), "ya29.from-file");
    EXPECT_EQ(resolveToken(Str(kPrintsToken), error), "tok-from-cmd");
    EXPECT_FALSE(resolveToken(Str("@" + path + ".missing"), error));
    EXPECT_NE(error.find("could not be read"), std::string::npos);
    EXPECT_FALSE(resolveToken(Str("|exit 3"), error));
    EXPECT_FALSE(resolveToken(Str(kPrintsNothing), error));  // no output: no token
}

TEST(TlsSettingsFor, EachOptionItsMode) {
    using Mode = TlsSettings::Mode;
    RunSettings s;
    EXPECT_EQ(tlsSettingsFor(s, false).mode, Mode::Plain);
    EXPECT_EQ(tlsSettingsFor(s, true).mode, TlsAvailable() ? Mode::Opportunistic : Mode::Plain);
    s.startTls = 1;
    EXPECT_EQ(tlsSettingsFor(s, false).mode, Mode::StartTls);
    EXPECT_EQ(tlsSettingsFor(s, true).mode, Mode::StartTls);  // "-tls" with "-mx": required
    s.implicitTls = 1;
    EXPECT_EQ(tlsSettingsFor(s, true).mode, Mode::Implicit);
    s.caFile = "ca.pem";
    s.certificate = "me.pem";
    s.insecure = 1;
    const TlsSettings tls = tlsSettingsFor(s, false);
    EXPECT_EQ(tls.caFile, "ca.pem");
    EXPECT_EQ(tls.certificate, "me.pem");
    EXPECT_TRUE(tls.insecure);
}

}  // namespace
