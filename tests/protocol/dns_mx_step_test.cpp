// The MX step of the send driver and of batch items against a scripted name server: the lines
// written, what lands in the settings, and that every way of going round again comes to an end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "mx_step.h"
#include "net/dns_resolver.h"
#include "platform/name_servers.h"
#include "protocol/dns_wire.h"
#include "run_settings.h"
#include "send/smtp_client.h"
#include "support/loopback_server.h"

namespace {

using namespace dnstest;
using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

const std::string kDomain = "zelkor.test";

std::string mx(unsigned preference, const std::string& exchange) {
    return record(pointer(kHeader), kMx, mxData(preference, labels(exchange)));
}
std::string mxReply(const std::vector<std::string>& records) { return framed(response(kDomain, kMx, records)); }
std::string nsReply(const std::string& server) {
    return framed(response(kDomain, kNs, {record(pointer(kHeader), kNs, labels(server))}));
}
std::string none(std::uint16_t type, unsigned rcode = 0, const std::string& domain = kDomain) {
    return framed(response(domain, type, {}, rcode));
}
// The four replies of a look-up that finds nothing at all.
std::vector<std::string> nothing(unsigned rcode = 0, const std::string& domain = kDomain) {
    return {none(kMx, rcode, domain), none(kAaaa, rcode, domain), none(kA, rcode, domain), none(kAny, rcode, domain)};
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Output {
    std::string out, err;
};

class MxStepTest : public ::testing::Test {
protected:
    // One script per connection to the name server.
    void serve(std::vector<ServerScript> scripts) {
        server_ = std::make_unique<LoopbackServer>(std::move(scripts));
        ASSERT_TRUE(server_->listening());
        s_.dnsHost = Str(server_->host());
        s_.to = Str("someone@" + kDomain);
        service_ = server_->portText();
    }
    // findMailExchanger with the output it wrote; true when the send may go on.
    bool find(Output& output) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool result = findMailExchanger(s_, Str(service_));
        output.out = testing::internal::GetCapturedStdout();
        output.err = testing::internal::GetCapturedStderr();
        return result;
    }
    void finish() {
        ASSERT_TRUE(server_->waitFinished(10s));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
    }

    RunSettings s_;
    std::string service_ = "53";
    std::unique_ptr<LoopbackServer> server_;
};

TEST_F(MxStepTest, EachRetryTakesTheNextPreferenceAndTheLastEndsWithCouldNotGetMx) {
    std::string reply = mxReply({mx(20, "b.zelkor.test"), mx(10, "a.zelkor.test"), mx(30, "c.zelkor.test")});
    // The domain's own name server is the one already asked: the look-up can't go anywhere else.
    serve({answering(kDomain, {reply}), answering(kDomain, {reply}), answering(kDomain, {reply}),
           answering(kDomain, {reply, nsReply("127.0.0.1")})});
    const char* expected[] = {"a.zelkor.test", "b.zelkor.test", "c.zelkor.test"};
    const int preferences[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        Output o;
        ASSERT_TRUE(find(o)) << o.err;
        EXPECT_EQ(s_.mxHost, expected[i]);
        EXPECT_EQ(s_.smtpHost, expected[i]);
        EXPECT_EQ(s_.mxPreference, preferences[i]);
        EXPECT_EQ(o.out, "[127.0.0.1] MX/A server (" + std::to_string(preferences[i]) + ") = '" + expected[i] + "'\n");
        EXPECT_EQ(o.err, "");
        s_.mxHost = "";  // what the driver does when the exchanger could not be connected
    }
    Output o;
    EXPECT_FALSE(find(o));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Could not get MX: zelkor.test:, error= 1\n");
    finish();
    EXPECT_EQ(server_->connectionsAccepted(), 4);
}

TEST_F(MxStepTest, NsFallBackMovesToTheDomainsNameServerOnceAndEnds) {
    // "localhost" reaches the same scripted server under another name: the first look-up finds
    // nothing and moves there; the second finds the exchanger.
    serve({answering(kDomain, nothing() + std::vector<std::string>{nsReply("localhost")}),
           answering(kDomain, {mxReply({mx(5, "mx.zelkor.test")})})});
    Output o;
    ASSERT_TRUE(find(o)) << o.err;
    EXPECT_EQ(s_.dnsHost, "localhost");
    EXPECT_EQ(o.out, "[localhost] MX/A server (5) = 'mx.zelkor.test'\n");
    finish();

    // The domain's name server names itself again: asked once, then the look-up ends.
    serve({answering(kDomain, nothing() + std::vector<std::string>{nsReply("localhost")}),
           answering(kDomain, nothing() + std::vector<std::string>{nsReply("localhost.")})});
    s_.mxHost = "";
    s_.mxPreference = -1;
    EXPECT_FALSE(find(o));
    EXPECT_EQ(o.err, "Could not get MX: zelkor.test:, error= 1\n");
    finish();
    EXPECT_EQ(server_->connectionsAccepted(), 2);
}

// The first name server knows no exchanger of the domain and names the domain's own name server,
// in an answer or in a referral; there the exchanger of the lowest preference is found. After a
// first look-up whose "any" answer held no exchanger, the floor used to come back as 65,535 and
// every exchanger of the domain's own name server was skipped.
TEST_F(MxStepTest, DomainsOwnNameServerFindsTheExchanger) {
    const std::string hinfo = record(pointer(kHeader), kHinfo, std::string("\x07RFC8482\x00", 9));
    const std::string referral =
        framed(withAuthority(kDomain, kNs, {}, {record(pointer(kHeader), kNs, labels("localhost"))}));
    struct Case {
        const char* name;
        std::vector<std::string> first;
    };
    const Case cases[] = {
        {"any answered without an exchanger",
         {none(kMx), none(kAaaa), none(kA), framed(response(kDomain, kAny, {hinfo})), nsReply("localhost")}},
        {"referral from the parent zone", nothing() + std::vector<std::string>{referral}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_ = RunSettings();
        serve({answering(kDomain, c.first),
               answering(kDomain, {mxReply({mx(20, "b.zelkor.test"), mx(5, "a.zelkor.test")})})});
        Output o;
        ASSERT_TRUE(find(o)) << o.err;
        EXPECT_EQ(s_.mxHost, "a.zelkor.test");
        EXPECT_EQ(s_.mxPreference, 5);
        EXPECT_EQ(o.out, "[localhost] MX/A server (5) = 'a.zelkor.test'\n");
        EXPECT_EQ(o.err, "");
        finish();
        server_.reset();
    }
}

TEST_F(MxStepTest, AddressRecordIsTheLastExchangerThereIs) {
    std::string a = record(pointer(kHeader), kA, aData(192, 0, 2, 1));
    serve({answering(kDomain, {none(kMx), none(kAaaa), framed(response(kDomain, kA, {a})),
                               framed(response(kDomain, kAny, {a}))})});
    Output o;
    ASSERT_TRUE(find(o)) << o.err;
    EXPECT_EQ(s_.smtpHost, "192.0.2.1");
    EXPECT_EQ(o.out, "[127.0.0.1] MX/A server (65535) = '192.0.2.1'\n");
    finish();
    // After it failed, nothing ranks higher: the step ends without asking again.
    s_.mxHost = "";
    EXPECT_FALSE(find(o));
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(server_->connectionsAccepted(), 1);
}

TEST_F(MxStepTest, DottedNumericDomainIsTheExchangerWithoutALookup) {
    s_.dnsHost = "127.0.0.1";
    service_ = std::to_string(LoopbackServer::unusedPort());  // would fail if it were asked
    s_.to = "postmaster@192.0.2.25";
    Output o;
    ASSERT_TRUE(find(o)) << o.err;
    EXPECT_EQ(s_.mxHost, "192.0.2.25");
    EXPECT_EQ(s_.smtpHost, "192.0.2.25");
    EXPECT_EQ(o.out + o.err, "");
    s_.mxHost = "";
    EXPECT_FALSE(find(o));
    EXPECT_EQ(o.out + o.err, "");
}

TEST_F(MxStepTest, FailuresWriteTheirLineAndEndTheStep) {
    struct Case {
        const char* name;
        std::string to;
        ServerScript script;
        bool reachable;
        std::string err;
    };
    const std::string nxdomain = "nosuch.zelkor.test";
    ServerScript hangsUp;
    hangsUp.readBytes(queryLength(kDomain)).close();
    std::vector<Case> cases = {
        {"name error", "x@" + nxdomain,
         answering(nxdomain, nothing(3, nxdomain) + std::vector<std::string>{none(kNs, 3, nxdomain)}), true,
         "Could not get MX: nosuch.zelkor.test:, error= 1\n"},
        {"name server hangs up", "x@" + kDomain, hangsUp, true, "Could not get MX: zelkor.test:, error= 1\n"},
        {"name server unreachable", "x@" + kDomain, ServerScript(), false,
         "Could not connect to Domain Name Server: 127.0.0.1, error= -10061\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_ = RunSettings();
        serve({c.script});
        s_.to = Str(c.to);
        if (!c.reachable) service_ = std::to_string(LoopbackServer::unusedPort());
        Output o;
        EXPECT_FALSE(find(o));
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(s_.smtpHost, "localhost");
        server_.reset();
    }
}

TEST_F(MxStepTest, QuietAndBatchRuns) {
    serve({answering(kDomain, {mxReply({mx(10, "mx.zelkor.test")})})});
    s_.quiet = 1;
    Output o;
    ASSERT_TRUE(find(o));
    EXPECT_EQ(s_.smtpHost, "mx.zelkor.test");
    EXPECT_EQ(o.out, "");
    finish();

    // A batch looks its exchangers up per item: the step itself asks nobody.
    s_ = RunSettings();
    s_.importMode = 1;
    s_.to = "x@zelkor.test";
    s_.dnsHost = "127.0.0.1";
    service_ = std::to_string(LoopbackServer::unusedPort());
    EXPECT_TRUE(find(o));
    EXPECT_EQ(s_.smtpHost, "localhost");
    EXPECT_EQ(o.out + o.err, "");
}

TEST(PrepareNameServers, FindsThemOnlyForDirectDeliveryAndReplacesLocalhost) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zelkor-ns-prepare-" + std::to_string(::getpid()))).string();
    std::ofstream(path) << "nameserver 127.0.53.1\nnameserver 127.0.53.2\n";
    std::string saved = std::getenv(kResolvConfVariable) ? std::getenv(kResolvConfVariable) : "";
    ::setenv(kResolvConfVariable, path.c_str(), 1);
    struct Case {
        int mxMode, probe;
        const char* smtpHost;
        const char* nameServer, *smtp, *dns;
    };
    const Case cases[] = {
        {0, 0, "localhost", "localhost", "localhost", "localhost"},
        {1, 0, "localhost", "127.0.53.1", "127.0.53.1", "127.0.53.1"},
        {0, 1, "LocalHost", "127.0.53.1", "127.0.53.1", "127.0.53.1"},
        {1, 0, "relay.zelkor.test", "127.0.53.1", "relay.zelkor.test", "localhost"},
    };
    for (const Case& c : cases) {
        RunSettings s;
        s.mxMode = c.mxMode;
        s.probe = c.probe;
        s.smtpHost = c.smtpHost;
        prepareNameServers(s);
        EXPECT_EQ(s.nameServer, c.nameServer);
        EXPECT_EQ(s.smtpHost, c.smtp);
        EXPECT_EQ(s.dnsHost, c.dns);
    }
    if (saved.empty())
        ::unsetenv(kResolvConfVariable);
    else
        ::setenv(kResolvConfVariable, saved.c_str(), 1);
    std::filesystem::remove(path);
}

// An exchanger that answers the greeting and the QUIT of the sender's Disconnect.
ServerScript exchanger() {
    ServerScript script;
    script.send("220 mx ESMTP\r\n").expectLine("QUIT\r\n").send("221 bye\r\n").close();
    return script;
}

TEST_F(MxStepTest, BatchItemMovesToTheNextExchangerAndEndsWhenNoneIsLeft) {
    LoopbackServer smtp(exchanger());
    ASSERT_TRUE(smtp.listening());
    // Nobody listens on ::1 at the exchanger's port, so the first exchanger refuses.
    std::string reply = mxReply({mx(10, "::1"), mx(20, "127.0.0.1")});
    serve({answering(kDomain, {reply}), answering(kDomain, {reply})});
    s_.smtpHost = Str(server_->host());
    s_.smtpPort = Str(smtp.portText());
    SmtpClient sender;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool connected = connectItemExchanger(s_, sender, Str("a@" + kDomain), Str(service_));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(connected) << err;
    EXPECT_EQ(out, "MX server (10) = '::1'\nMX server (20) = '127.0.0.1'\n");
    EXPECT_EQ(err.rfind("Could not connect to server: ::1:" + smtp.portText() + ", error= -", 0), 0u) << err;
    sender.Disconnect();
    EXPECT_TRUE(smtp.waitFinished(10s));
    finish();

    // Every exchanger refuses: after the last one the look-up finds nothing above it, the name
    // server names itself, and the item goes on unconnected.
    serve({answering(kDomain, {reply}), answering(kDomain, {reply}), answering(kDomain, {reply, nsReply("127.0.0.1")})});
    s_.smtpHost = Str(server_->host());
    s_.smtpPort = Str(std::to_string(LoopbackServer::unusedPort()));
    s_.retries = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    connected = connectItemExchanger(s_, sender, Str("a@" + kDomain), Str(service_));
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(connected);
    EXPECT_EQ(out, "MX server (10) = '::1'\nMX server (20) = '127.0.0.1'\n");
    EXPECT_NE(err.find("Could not connect to server: 127.0.0.1:" + s_.smtpPort.str() + ", error= -10061\n"),
              std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("Could not get MX: 'zelkor.test'\n")) << err;
    finish();

    // A dotted domain that can't be reached is tried once (with its retries) and given up.
    s_.retries = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connectItemExchanger(s_, sender, Str("a@127.0.0.1"), Str(service_)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not connect to server: 127.0.0.1:" + s_.smtpPort.str() + ", error= -10061\n");
}

}  // namespace
