// DnsResolver against a scripted name server on loopback: the exact query bytes, the choice of
// exchanger, the fall-backs, compression, and responses that are cut short or lie about their
// contents (no crash, no hang, nothing read past what arrived).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_resolver.h"
#include "protocol/dns_wire.h"
#include "support/loopback_server.h"

namespace {

using namespace dnstest;
using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerScript;

const std::string kDomain = "zelkor.test";
// Offset of the question name in every response built here: right behind the header.
constexpr std::size_t kQuestionName = kHeader;

class DnsResolverTest : public ::testing::Test {
protected:
    void start(ServerScript script) {
        server_ = std::make_unique<LoopbackServer>(std::move(script));
        ASSERT_TRUE(server_->listening());
        resolver_.timeout = 5;
        ASSERT_EQ(resolver_.Connect(Str(server_->host()), Str(server_->portText())), 1);
    }
    // The replies, in turn, to queries for kDomain.
    void serve(const std::vector<std::string>& replies) { start(answering(kDomain, replies)); }

    std::optional<Str> lookup(std::int32_t& floor) { return resolver_.MxLookup(Str(kDomain), floor); }

    // Hangs up and returns what the server received; the script must have gone as planned.
    std::string finish() {
        resolver_.Disconnect();
        EXPECT_TRUE(server_->waitFinished(10s));
        for (const std::string& failure : server_->failures()) ADD_FAILURE() << failure;
        return server_->received();
    }

    DnsResolver resolver_;
    std::unique_ptr<LoopbackServer> server_;
};

std::string mx(unsigned preference, const std::string& exchange) {
    return record(pointer(kQuestionName), kMx, mxData(preference, labels(exchange)));
}
std::string noAnswer(std::uint16_t type, unsigned rcode = 0) { return framed(response(kDomain, type, {}, rcode)); }

TEST_F(DnsResolverTest, QueriesCarryLengthPrefixIdFlagsLabelsTypeAndClass) {
    serve({framed(response(kDomain, kMx, {mx(10, "mx.zelkor.test")})),
           framed(response(kDomain, kNs, {record(pointer(kQuestionName), kNs, labels("ns.zelkor.test"))}))});
    std::int32_t floor = -1;
    ASSERT_TRUE(lookup(floor).has_value());
    const std::uint16_t mxId = DnsResolver::LastQueryId();
    Str first, second;
    ASSERT_TRUE(resolver_.NsLookup(Str(kDomain), first, second));
    EXPECT_EQ(DnsResolver::LastQueryId(), static_cast<std::uint16_t>(mxId + 1));
    std::string expected = query(mxId, kDomain, kMx) + query(static_cast<std::uint16_t>(mxId + 1), kDomain, kNs);
    // Written out once by hand, so that the helpers can't hide a fault: length 29, the id, flags
    // RD, one question, no other records, the labels, type 15, class 1.
    EXPECT_EQ(expected.substr(0, 31),
              u16(29) + u16(mxId) +
                  std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x06zelkor\x04test\x00\x00\x0f\x00\x01", 27));
    EXPECT_EQ(expected.substr(31 + 27), std::string("\x00\x02\x00\x01", 4));
    EXPECT_EQ(finish(), expected);
}

TEST_F(DnsResolverTest, FinalDotAndEmptyLabelsAreNotWrittenAsZeroLengths) {
    start(answering(kDomain, {framed(response(kDomain, kMx, {mx(5, "a.zelkor.test")}))}));
    std::int32_t floor = -1;
    EXPECT_EQ(resolver_.MxLookup(Str("zelkor..test."), floor).value_or(Str("")), "a.zelkor.test");
    EXPECT_EQ(finish(), query(DnsResolver::LastQueryId(), kDomain, kMx));
}

TEST_F(DnsResolverTest, DomainsTheWireCantCarryAreNeverAsked) {
    start(ServerScript().readUntilClosed());
    const std::string tooLongLabel = std::string(64, 'a') + ".test";
    std::string tooLongName;
    while (tooLongName.size() <= 255) tooLongName += "abcdefgh.";
    for (const std::string& domain : {std::string(""), std::string("."), tooLongLabel, tooLongName}) {
        SCOPED_TRACE(domain);
        std::int32_t floor = -1;
        EXPECT_FALSE(resolver_.MxLookup(Str(domain), floor).has_value());
        Str first, second;
        EXPECT_FALSE(resolver_.NsLookup(Str(domain), first, second));
        EXPECT_TRUE(resolver_.IsConnected());
    }
    EXPECT_EQ(finish(), "");
}

TEST_F(DnsResolverTest, LowestPreferenceAboveTheFloorWinsAndTheFirstOfEqualOnes) {
    std::string reply = framed(response(kDomain, kMx, {mx(20, "twenty.zelkor.test"), mx(10, "ten-a.zelkor.test"),
                                                       mx(10, "ten-b.zelkor.test")}));
    serve({reply, reply, reply});
    std::int32_t floor = -1;
    EXPECT_EQ(lookup(floor).value_or(Str("")), "ten-a.zelkor.test");
    EXPECT_EQ(floor, 10);
    EXPECT_EQ(lookup(floor).value_or(Str("")), "twenty.zelkor.test");
    EXPECT_EQ(floor, 20);
    // Every exchanger is at or below the floor: none is chosen, no other type is asked, and the
    // floor stays where it was for the next name server's exchangers.
    EXPECT_FALSE(lookup(floor).has_value());
    EXPECT_EQ(floor, 20);
    finish();
}

// A name server that answers "any" without an exchanger or an address (RFC 8482 answers it with
// one HINFO record) chose nothing: the floor stays. It used to come back as 65,535, so that the
// look-up at the domain's own name server skipped every exchanger there.
TEST_F(DnsResolverTest, AnyAnswerWithoutAnExchangerLeavesTheFloor) {
    std::string hinfo = record(pointer(kQuestionName), kHinfo, std::string("\x07RFC8482\x00", 9));
    serve({noAnswer(kMx), noAnswer(kAaaa), noAnswer(kA), framed(response(kDomain, kAny, {hinfo})),
           framed(response(kDomain, kMx, {mx(10, "mx.zelkor.test")}))});
    std::int32_t floor = -1;
    EXPECT_FALSE(lookup(floor).has_value());
    EXPECT_EQ(floor, -1);
    // The next server's exchanger is then chosen as it would have been at the first.
    EXPECT_EQ(lookup(floor).value_or(Str("")), "mx.zelkor.test");
    EXPECT_EQ(floor, 10);
    finish();
}

TEST_F(DnsResolverTest, WithoutMxAsksAaaaThenAThenAnyAndTakesTheAddressOfTheLastAnswer) {
    std::string aaaa = record(pointer(kQuestionName), kAaaa, std::string(16, '\x01'));
    serve({noAnswer(kMx), framed(response(kDomain, kAaaa, {aaaa})),
           framed(response(kDomain, kA, {record(pointer(kQuestionName), kA, aData(192, 0, 2, 1))})),
           framed(response(kDomain, kAny, {aaaa, record(pointer(kQuestionName), kA, aData(192, 0, 2, 7)),
                                           record(pointer(kQuestionName), kA, aData(192, 0, 2, 9))}))});
    std::int32_t floor = -1;
    const std::uint16_t before = DnsResolver::LastQueryId();
    EXPECT_EQ(lookup(floor).value_or(Str("")), "192.0.2.9");
    EXPECT_EQ(floor, DnsResolver::kNoPreference);
    auto id = [&](int n) { return static_cast<std::uint16_t>(before + n); };
    EXPECT_EQ(finish(), query(id(1), kDomain, kMx) + query(id(2), kDomain, kAaaa) + query(id(3), kDomain, kA) +
                            query(id(4), kDomain, kAny));
}

TEST_F(DnsResolverTest, ResponsesWithoutAnAnswerMoveOnUntilAnyGivesNothing) {
    struct Case {
        const char* name;
        unsigned rcode;
    };
    for (const Case& c : {Case{"name error", 3}, Case{"server failure", 2}, Case{"no records", 0}}) {
        SCOPED_TRACE(c.name);
        serve({noAnswer(kMx, c.rcode), noAnswer(kAaaa, c.rcode), noAnswer(kA, c.rcode), noAnswer(kAny, c.rcode)});
        std::int32_t floor = 7;
        EXPECT_FALSE(lookup(floor).has_value());
        EXPECT_EQ(floor, 7);
        finish();
    }
}

TEST_F(DnsResolverTest, CompressedNamesAssembleIncludingPointersToPointersBeyond127) {
    // A record the resolver skips carries, beyond offset 127, "relay" + a pointer to the question
    // name and then a bare pointer to that pointer.
    std::string head = header(3) + question(kDomain, kMx);
    std::string filler(120, 'x');
    std::string skippedOwner = pointer(kQuestionName);
    std::size_t dataAt = head.size() + skippedOwner.size() + 10;
    std::size_t relayAt = dataAt + filler.size();
    std::string relay = prefixLabels("relay") + pointer(kQuestionName);
    std::size_t bareAt = relayAt + relay.size();
    ASSERT_GT(relayAt, 127u);
    std::string message = head + record(skippedOwner, kTxt, filler + relay + pointer(relayAt)) +
                          record(pointer(kQuestionName), kMx, mxData(10, prefixLabels("mx1") + pointer(bareAt))) +
                          record(pointer(kQuestionName), kMx, mxData(5, prefixLabels("mx0") + pointer(relayAt)));
    serve({framed(message), framed(message)});
    std::int32_t floor = -1;
    EXPECT_EQ(lookup(floor).value_or(Str("")), "mx0.relay.zelkor.test");
    EXPECT_EQ(floor, 5);
    EXPECT_EQ(lookup(floor).value_or(Str("")), "mx1.relay.zelkor.test");
    finish();
}

TEST_F(DnsResolverTest, NamesAreCutAt255Characters) {
    // Five labels of 63 characters: 320 characters with the dots.
    std::string longName;
    for (int i = 0; i < 5; ++i) longName += std::string(63, static_cast<char>('a' + i)) + ".";
    longName.pop_back();
    serve({framed(response(kDomain, kMx, {record(pointer(kQuestionName), kMx, mxData(1, labels(longName)))}))});
    std::int32_t floor = -1;
    std::optional<Str> host = lookup(floor);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->str(), longName.substr(0, 255));
    finish();
}

// Responses that break the rules: each must end in "nothing found" (the later queries meet a
// closed connection), never in a crash, a hang or a read past the bytes that arrived.
TEST_F(DnsResolverTest, BrokenResponsesFindNothingAndNeverReadPastTheReply) {
    const std::string head = header(1) + question(kDomain, kMx);
    const std::size_t recordAt = head.size();
    const std::size_t dataAt = recordAt + 2 + 10;   // owner pointer, fixed fields
    const std::size_t nameAt = dataAt + 2;          // behind the preference
    auto withMxName = [&](const std::string& name, int lengthDelta = 0) {
        std::string data = mxData(10, name);
        std::string r = record(pointer(kQuestionName), kMx, data);
        unsigned length = static_cast<unsigned>(static_cast<int>(data.size()) + lengthDelta);
        r.replace(2 + 8, 2, u16(length));
        return head + r;
    };
    struct Case {
        const char* name;
        std::string reply;  // framed, or deliberately not
    };
    const std::string good = withMxName(labels("mx.zelkor.test"));
    std::vector<Case> cases = {
        {"pointer to itself", framed(withMxName(prefixLabels("mx") + pointer(nameAt + 3)))},
        {"pointer forwards", framed(withMxName(pointer(nameAt + 2) + labels("mx")))},
        {"loop through labels", framed(withMxName(prefixLabels("ab") + pointer(nameAt)))},
        {"two pointers in a ring", framed(head + record(pointer(kQuestionName), kMx,
                                                         mxData(10, pointer(dataAt + 4) + pointer(dataAt + 2))))},
        {"reserved label kind", framed(withMxName(std::string("\x80", 1) + "mx" + std::string(1, '\0')))},
        {"pointer past the end", framed(withMxName(pointer(0x3fff)))},
        {"name longer than its record", framed(withMxName(labels("mx.zelkor.test"), -4))},
        {"record data past the end", framed(good.substr(0, good.size() - 3))},
        {"more answers claimed than present", framed(header(3) + question(kDomain, kMx))},
        {"header cut short", framed(std::string("\x12\x34\x81\x80\x00", 5))},
        {"question runs past the end", framed(header(1) + labels(kDomain).substr(0, 5))},
        {"announced length never arrives", u16(400) + good.substr(0, good.size() - 5)},
        {"empty response", framed("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerScript script;
        script.readBytes(queryLength(kDomain)).send(c.reply).close();
        start(std::move(script));
        std::int32_t floor = -1;
        EXPECT_FALSE(lookup(floor).has_value());
        resolver_.Disconnect();
        EXPECT_TRUE(server_->waitFinished(10s));
    }
}

TEST_F(DnsResolverTest, RecordLengthDecidesWhereTheNextRecordStarts) {
    // The first exchange name ends two bytes before its record does; the second record is read
    // from where the first one's length says, and the best one is chosen from both.
    std::string data = mxData(30, labels("far.zelkor.test")) + std::string("\xC0\x0c", 2);
    std::string message = header(2) + question(kDomain, kMx) + record(pointer(kQuestionName), kMx, data) +
                          mx(20, "near.zelkor.test");
    serve({framed(message)});
    std::int32_t floor = -1;
    EXPECT_EQ(lookup(floor).value_or(Str("")), "near.zelkor.test");
    EXPECT_EQ(floor, 20);
    finish();
}

TEST_F(DnsResolverTest, MoreAnswersClaimedThanPresentKeepsTheRecordsThatAre) {
    std::string message = header(4) + question(kDomain, kMx) + mx(10, "only.zelkor.test");
    serve({framed(message)});
    std::int32_t floor = -1;
    EXPECT_EQ(lookup(floor).value_or(Str("")), "only.zelkor.test");
    finish();
}

TEST_F(DnsResolverTest, SilentNameServerEndsTheLookupAfterTheTimeout) {
    ServerScript script;
    script.readBytes(queryLength(kDomain)).staySilent();
    start(std::move(script));
    resolver_.timeout = 1;
    resolver_.verbose = 1;
    testing::internal::CaptureStdout();
    auto began = std::chrono::steady_clock::now();
    std::int32_t floor = -1;
    EXPECT_FALSE(lookup(floor).has_value());
    auto took = std::chrono::steady_clock::now() - began;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Response read failure\n"), std::string::npos) << out;
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(resolver_.IsConnected());
    // Not connected any more: the next look-up gives up at once.
    EXPECT_FALSE(resolver_.MxLookup(Str(kDomain), floor).has_value());
}

TEST_F(DnsResolverTest, ServerThatTricklesIsHeldToOneTimeBudget) {
    // Announces 40 bytes and sends one byte a second: the reply's budget runs out first.
    ServerScript script;
    script.readBytes(queryLength(kDomain)).send(u16(40));
    for (int i = 0; i < 8; ++i) script.send("x").pause(700ms);
    script.staySilent();
    start(std::move(script));
    resolver_.timeout = 2;
    auto began = std::chrono::steady_clock::now();
    std::int32_t floor = -1;
    EXPECT_FALSE(lookup(floor).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
}

TEST_F(DnsResolverTest, NsLookupFillsFirstThenSecondWithoutTheFinalDot) {
    std::string ns1 = record(pointer(kQuestionName), kNs, labels("ns1.zelkor.test"));
    std::string ns2 = record(pointer(kQuestionName), kNs, prefixLabels("ns2") + pointer(kQuestionName));
    std::string other = record(pointer(kQuestionName), kA, aData(127, 0, 0, 1));
    std::string reply = framed(response(kDomain, kNs, {ns1, other, ns2}));
    serve({reply, reply, noAnswer(kNs, 3)});
    Str first, second;
    EXPECT_TRUE(resolver_.NsLookup(Str(kDomain), first, second));
    EXPECT_EQ(first, "ns1.zelkor.test");
    EXPECT_EQ(second, "ns2.zelkor.test");
    // first is kept once set: both names of the next answer go to second, the last one staying.
    Str keep("kept"), later;
    EXPECT_TRUE(resolver_.NsLookup(Str(kDomain), keep, later));
    EXPECT_EQ(keep, "kept");
    EXPECT_EQ(later, "ns2.zelkor.test");
    EXPECT_FALSE(resolver_.NsLookup(Str(kDomain), first, second));
    finish();
}

// A server of the parent zone answers with a referral: no answer, the child's name servers in
// the authority section. Those are the domain's own; an SOA there (no such data) or name servers
// of the root or of another name are not.
TEST_F(DnsResolverTest, NsLookupTakesTheNameServersOfAReferral) {
    const std::string child = "mail." + kDomain;
    auto ns = [](const std::string& owner, const std::string& server) { return record(owner, kNs, labels(server)); };
    const std::string soa = record(labels(kDomain), kSoa, labels("ns.zelkor.test") + labels("h.zelkor.test") +
                                                              std::string(20, '\0'));
    struct Case {
        const char* name;
        std::vector<std::string> answers, authorities;
        bool found;
        std::string first, second;
    };
    const Case cases[] = {
        {"referral at the domain", {}, {ns(pointer(kQuestionName), "127.0.0.2."), ns(labels(child), "ns2.zelkor.test")},
         true, "127.0.0.2", "ns2.zelkor.test"},
        {"referral at a parent, owner in another case", {}, {ns(labels("ZELKOR.test"), "ns.zelkor.test")}, true,
         "ns.zelkor.test", ""},
        {"no data: an SOA only", {}, {soa}, false, "", ""},
        {"referral to the root", {}, {ns(labels(""), "a.root-servers.net")}, false, "", ""},
        {"referral elsewhere", {}, {ns(labels("other.test"), "ns.other.test"), ns(labels("ail.zelkor.test"), "x.test")},
         false, "", ""},
        {"an answer's records go first", {ns(pointer(kQuestionName), "answer.zelkor.test")},
         {ns(pointer(kQuestionName), "authority.zelkor.test")}, true, "answer.zelkor.test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(answering(child, {framed(withAuthority(child, kNs, c.answers, c.authorities))}));
        Str first, second;
        EXPECT_EQ(resolver_.NsLookup(Str(child), first, second), c.found);
        EXPECT_EQ(first, c.first.c_str());
        EXPECT_EQ(second, c.second.c_str());
        finish();
    }
}

TEST_F(DnsResolverTest, VerboseLogsTheDialogueAndLevelTwoDumpsTheResponse) {
    std::string message = header(1) + question(kDomain, kMx) +
                          record(pointer(kQuestionName), kMx, mxData(10, prefixLabels("mx1") + pointer(kQuestionName)), 300);
    serve({framed(message), framed(message)});
    std::int32_t floor = -1;

    resolver_.verbose = 1;
    testing::internal::CaptureStdout();
    lookup(floor);
    std::string one = testing::internal::GetCapturedStdout();
    const std::string answerLines =
        "Got [1] rs_offset: 12\n"
        "Got type: 15[MX]\n"
        "Got class: 1\n"
        "Got ttl: 300\n"
        "Got rdlength: 8\n"
        "Got MX pref: 10\n"
        "Got len: 3\n"
        "Got rs_offset: 12(0)\n"
        "Got len: 6\n"
        "Got len: 4\n"
        "MX = 'mx1.zelkor.test.' (mx1.zelkor.test.)\n";
    EXPECT_EQ(one, "Query for (MX) 'zelkor.test'\n"
                   "Write 29 bytes\n"
                   "Response len = 49\n"
                   "Response id = 1234, resp = 0, 1/1/0/0\n" +
                       answerLines);

    resolver_.verbose = 2;
    floor = -1;
    testing::internal::CaptureStdout();
    lookup(floor);
    std::string two = testing::internal::GetCapturedStdout();
    const std::string dump =
        "00000000    12 34 81 80 00 01 00 01 00 00 00 00 06 7a 65 6c .4...........zel\n"
        "00000010    6b 6f 72 04 74 65 73 74 00 00 0f 00 01 c0 0c 00 kor.test........\n"
        "00000020    0f 00 01 00 00 01 2c 00 08 00 0a 03 6d 78 31 c0 ......,.....mx1.\n"
        "00000030    0c                " ".\n";  // a short line: one blank per missing byte
    ASSERT_EQ(message.size(), 49u);
    EXPECT_EQ(two, "Query for (MX) 'zelkor.test'\n"
                   "Write 29 bytes\n"
                   "Response len = 49\n" +
                       dump +
                       "Response id = 1234, resp = 0, 1/1/0/0\n"
                       "Got q_len: 6\n"
                       "Got q_len: 4\n"
                       "Got q_type: 15\n"
                       "Got q_class: 1\n" +
                       answerLines);
    finish();
}

TEST_F(DnsResolverTest, NotConnectedLogsTheQueryAndFindsNothing) {
    DnsResolver idle;
    idle.verbose = 1;
    testing::internal::CaptureStdout();
    std::int32_t floor = -1;
    EXPECT_FALSE(idle.MxLookup(Str("zelkor.test"), floor).has_value());
    Str first, second;
    EXPECT_FALSE(idle.NsLookup(Str("zelkor.test"), first, second));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Query for (MX) 'zelkor.test'\nQuery for (NS) 'zelkor.test'\n");
    EXPECT_EQ(idle.Disconnect(), 1);
}

TEST_F(DnsResolverTest, ClosedConnectionIsAWriteOrReadFailureAndDisconnects) {
    ServerScript script;
    script.close();
    start(std::move(script));
    ASSERT_TRUE(server_->waitFinished(10s));
    resolver_.verbose = 1;
    testing::internal::CaptureStdout();
    std::int32_t floor = -1;
    EXPECT_FALSE(lookup(floor).has_value());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.find("Response read failure\n") != std::string::npos ||
                out.find("Request write failure\n") != std::string::npos)
        << out;
    EXPECT_FALSE(resolver_.IsConnected());
}

}  // namespace
