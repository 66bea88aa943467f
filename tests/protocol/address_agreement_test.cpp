// One recipient text, three readers that must agree: the To header the message carries, the RCPT
// commands of the envelope and the domain whose exchanger the MX step asks for. Each case gives
// the entries once; the test derives from them the header lines, the SMTP dialogue and the DNS
// question, and plays the text to a scripted SMTP server and a scripted name server.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mx_step.h"
#include "protocol/dns_wire.h"
#include "protocol/smtp_fixture.h"
#include "run_settings.h"

namespace smtptest {
namespace {

using namespace std::chrono_literals;

struct Entry {
    std::string listed;                  // the entry as the To header lists it
    std::optional<std::string> address;  // what RCPT names, none when mail does not go to it
};

struct Case {
    std::string name;
    std::string to;
    std::vector<Entry> entries;
};

// Cases show by their name only; the ten thousand entries would fill the screen.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Entry delivered(std::string listed, std::string address) { return {std::move(listed), std::move(address)}; }
Entry delivered(const std::string& address) { return {address, address}; }
Entry listedOnly(std::string listed) { return {std::move(listed), std::nullopt}; }

std::vector<Case> hostileLists() {
    std::vector<Case> cases = {
        {"plain", "a@one.test, b@two.test", {delivered("a@one.test"), delivered("b@two.test")}},
        {"comma_in_leading_quotes",
         "\"Doe, John\" <j@one.test>, k@two.test",
         {delivered("\"Doe, John\" <j@one.test>", "j@one.test"), delivered("k@two.test")}},
        {"comma_in_later_quotes",
         "Doe \"J, R\" <j@one.test>, k@two.test",
         {delivered("Doe \"J, R\" <j@one.test>", "j@one.test"), delivered("k@two.test")}},
        {"escaped_quote_and_comma",
         "\"a\\\", <x@evil.test>\" <a@one.test>, b@two.test",
         {delivered("\"a\\\", <x@evil.test>\" <a@one.test>", "a@one.test"), delivered("b@two.test")}},
        {"comma_in_comment",
         "b@one.test (Bob, at work), c@two.test",
         {delivered("b@one.test (Bob, at work)", "b@one.test"), delivered("c@two.test")}},
        {"nested_comment",
         "b@one.test (x (y, z) w), c@two.test",
         {delivered("b@one.test (x (y, z) w)", "b@one.test"), delivered("c@two.test")}},
        {"comment_first",
         "(the boss) a@one.test, b@two.test",
         {delivered("(the boss) a@one.test", "a@one.test"), delivered("b@two.test")}},
        {"angle_in_quoted_name",
         "\"a <x@evil.test>\" <a@one.test>",
         {delivered("\"a <x@evil.test>\" <a@one.test>", "a@one.test")}},
        {"angle_in_comment",
         "a@one.test (not <x@evil.test>)",
         {delivered("a@one.test (not <x@evil.test>)", "a@one.test")}},
        {"angle_brackets",
         "<a@one.test>, Bee <b@two.test>, < c@three.test >",
         {delivered("<a@one.test>", "a@one.test"), delivered("Bee <b@two.test>", "b@two.test"),
          delivered("< c@three.test >", "c@three.test")}},
        {"bang_entries_listed_not_delivered",
         "!x@evil.test, a@one.test, ! !y@evil.test",
         {listedOnly("x@evil.test"), delivered("a@one.test"), listedOnly("y@evil.test")}},
        {"backslash_entries_neither", "\\x@evil.test, a@one.test, \\y@evil.test", {delivered("a@one.test")}},
        {"group",
         "Team: a@one.test, Bee <b@two.test>;, c@three.test",
         {delivered("Team: a@one.test", "a@one.test"), delivered("Bee <b@two.test>;", "b@two.test"),
          delivered("c@three.test")}},
        {"group_without_comma_after_it",
         "Team: a@one.test; c@three.test",
         {delivered("Team: a@one.test;", "a@one.test"), delivered("c@three.test")}},
        {"empty_group_first",
         "undisclosed-recipients:;, a@one.test",
         {listedOnly("undisclosed-recipients:;"), delivered("a@one.test")}},
        {"nothing_to_deliver_to",
         "undisclosed-recipients:;, (nobody), <>",
         {listedOnly("undisclosed-recipients:;"), listedOnly("(nobody)"), listedOnly("<>")}},
        {"empty_entries", ", a@one.test,, ,b@two.test,", {delivered("a@one.test"), delivered("b@two.test")}},
        {"unclosed_comment",
         "a@one.test (unclosed, b@two.test",
         {delivered("a@one.test (unclosed, b@two.test", "a@one.test")}},
    };

    // Ten thousand entries of every kind above, mixed.
    Case many{"ten_thousand_entries", "", {}};
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0: many.entries.push_back(delivered("\"Last, First " + n + "\" <u" + n + "@one.test>", "u" + n + "@one.test")); break;
            case 1: many.entries.push_back(delivered("v" + n + "@two.test (Comment, " + n + ")", "v" + n + "@two.test")); break;
            case 2: many.entries.push_back(listedOnly("w" + n + "@evil.test")); break;
            case 3: many.entries.push_back(delivered("Name <x" + n + "@three.test>", "x" + n + "@three.test")); break;
            case 4: many.entries.push_back(listedOnly("(nobody " + n + ")")); break;
            default: many.entries.push_back(delivered("y" + n + "@four.test")); break;
        }
        if (!many.to.empty()) many.to += ", ";
        many.to += i % 6 == 2 ? "!" + many.entries.back().listed : many.entries.back().listed;
        if (i % 1000 == 999) many.to += ",";  // an empty entry now and then
    }
    cases.push_back(std::move(many));
    return cases;
}

// The To header lines of the entries, as the message carries them first.
std::string toHeader(const std::vector<Entry>& entries) {
    std::string header;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        header += k == 0 ? "To: " : "\t";
        header += entries[k].listed;
        header += k + 1 < entries.size() ? ",\r\n" : "\r\n";
    }
    return header;
}

std::string firstDomain(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (entry.address) return entry.address->substr(entry.address->find('@') + 1);
    }
    return "";
}

class AddressAgreementTest : public SmtpDialogueTest, public ::testing::WithParamInterface<Case> {};

// The header lists the entries and the envelope names the addresses of the same entries.
TEST_P(AddressAgreementTest, HeaderAndEnvelopeListTheSameEntries) {
    const Case& c = GetParam();
    Dialogue dialogue{ehlo(), mail()};
    for (const Entry& entry : c.entries) {
        if (entry.address) dialogue.push_back(rcpt(*entry.address));
    }
    start(dialogue + dataAndMessage() + Dialogue{quit()});
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(send(c.to), 1);
    Transcript t = finishExpectingDialogue();
    ASSERT_EQ(t.messages.size(), 1u);
    const std::string expected = toHeader(c.entries) + "From: " + kSender + "\r\n";
    EXPECT_EQ(t.messages[0].substr(0, expected.size()), expected);
}

// The MX step asks for the domain of the first address the envelope names.
TEST_P(AddressAgreementTest, MxStepAsksForTheFirstRecipientsDomain) {
    const Case& c = GetParam();
    const std::string domain = firstDomain(c.entries);
    using namespace dnstest;
    testsupport::ServerScript script;
    if (!domain.empty()) {
        const std::string exchanger = "mx." + domain;
        script = answering(domain, {framed(response(domain, kMx, {record(pointer(kHeader), kMx, mxData(10, labels(exchanger)))}))});
    } else {
        script.readUntilClosed();  // no question can be asked
    }
    testsupport::LoopbackServer dns(script);
    ASSERT_TRUE(dns.listening());
    RunSettings s;
    s.dnsHost = Str(dns.host());
    s.to = Str(c.to);
    s.quiet = 1;
    testing::internal::CaptureStderr();
    const bool found = findMailExchanger(s, Str(dns.portText()));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(dns.waitFinished(10s));
    for (const std::string& failure : dns.failures()) ADD_FAILURE() << failure;
    if (domain.empty()) {
        EXPECT_FALSE(found);
        EXPECT_EQ(err, "Could not get MX: :, error= 1\n");
        EXPECT_EQ(dns.received(), "");
        return;
    }
    EXPECT_TRUE(found) << err;
    EXPECT_EQ(s.mxHost, "mx." + domain);
    // The question itself, past the length prefix and the message identifier.
    const std::string received = dns.received();
    const std::string question = query(0, domain, kMx);
    ASSERT_EQ(received.size(), question.size());
    EXPECT_EQ(received.substr(4), question.substr(4));
}

INSTANTIATE_TEST_SUITE_P(Lists, AddressAgreementTest, ::testing::ValuesIn(hostileLists()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace smtptest
