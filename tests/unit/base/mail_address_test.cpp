// How address texts are read: the address and name of one text, the entries of a list, the
// domain of an address.
#include "base/mail_address.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct ExtractCase {
    std::string text;
    std::string address;
};

TEST(MailAddressTest, ExtractsTheBareAddress) {
    const std::vector<ExtractCase> cases = {
        {"a@b.test", "a@b.test"},
        {"  a@b.test \t", "a@b.test"},
        {"Name <a@b.test>", "a@b.test"},
        {"\"Doe, John\" <j@d.test> (work)", "j@d.test"},
        {"<a@b.test", "a@b.test"},             // no closing '>': the rest
        {"<>", ""},                           // the null sender
        {"a@b.test (comment)", "a@b.test"},
        {"  a@b.test   (comment (nested))", "a@b.test"},
        {"(only a comment)", ""},
        {"", ""},
    };
    for (const ExtractCase& c : cases) {
        EXPECT_EQ(parseMailAddress(c.text).address, c.address) << "text: " << c.text;
    }
}

TEST(MailAddressTest, AddressIsCutAtTheBufferLimit) {
    const std::string longAddress(3000, 'x');
    for (const std::string& text : {longAddress, "<" + longAddress + ">", longAddress + " (c)"}) {
        EXPECT_EQ(parseMailAddress(text).address.size(), kAddressMax);
    }
}

// What a quoted string, a comment or angle brackets hold is taken whole: a '<' in a quoted name
// or a comment starts no address, and a '>' in a quoted local part ends none.
TEST(MailAddressTest, QuotesCommentsAndBracketsAreTakenWhole) {
    struct Case {
        std::string text, address, name;
    };
    const std::vector<Case> cases = {
        {"\"a <b@x.test>\" <c@d.test>", "c@d.test", "a <b@x.test>"},
        {"a@b.test (see <c@d.test>)", "a@b.test", "see <c@d.test>"},
        {"(the boss) a@b.test", "a@b.test", "the boss"},
        {"a@b.test (x (y) z)", "a@b.test", "x (y) z"},
        {"a@b.test (a \\) b)", "a@b.test", "a ) b"},
        {"x@y.test (unclosed", "x@y.test", "unclosed"},
        {"\"Doe, \\\"J\\\"\" <j@d.test>", "j@d.test", "Doe, \"J\""},
        {"Joe \"the\" Bloggs <j@d.test>", "j@d.test", "Joe the Bloggs"},
        {"< a@b.test >", "a@b.test", ""},
        {"<\"a>b\"@c.test>", "\"a>b\"@c.test", ""},
        {"\"a@b\"@c.test", "\"a@b\"@c.test", ""},
        {"a@[IPv6:::1]", "a@[IPv6:::1]", ""},
        {"a@b.test, c@d.test", "a@b.test, c@d.test", ""},  // a list read as one address
    };
    for (const Case& c : cases) {
        const MailAddress parsed = parseMailAddress(c.text);
        EXPECT_EQ(parsed.address, c.address) << "text: " << c.text;
        EXPECT_EQ(parsed.displayName, c.name) << "text: " << c.text;
    }
}

// A group's name and the ';' that closes it are no part of an address.
TEST(MailAddressTest, GroupNameAndEndAreLeftOut) {
    struct Case {
        std::string text, address, name;
    };
    const std::vector<Case> cases = {
        {"Team: Ann <a@x.test>;", "a@x.test", "Ann"},
        {"Team: a@x.test", "a@x.test", ""},
        {"\"The: Team\": a@x.test;", "a@x.test", ""},
        {"undisclosed-recipients:;", "", ""},
        {"a@x.test;", "a@x.test", ""},
        {"a@x.test:25", "a@x.test:25", ""},  // a ':' after the '@' opens no group
        {"<@relay.test:a@x.test>", "@relay.test:a@x.test", ""},
    };
    for (const Case& c : cases) {
        const MailAddress parsed = parseMailAddress(c.text);
        EXPECT_EQ(parsed.address, c.address) << "text: " << c.text;
        EXPECT_EQ(parsed.displayName, c.name) << "text: " << c.text;
    }
}

struct SplitCase {
    std::string text;
    std::vector<std::string> entries;
};

TEST(MailAddressTest, SplitsRecipientTexts) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a@b", {"a@b"}},
        {"a@b, c@d,e@f", {"a@b", "c@d", "e@f"}},
        {"a@b,", {"a@b"}},                                    // a last comma adds nothing
        {"a@b,,c@d", {"a@b", "", "c@d"}},                      // empty entries are kept
        {"\"Doe, John\" <j@d>, k@e", {"\"Doe, John\" <j@d>", "k@e"}},
        {"a@b (Smith, Jo), c@d", {"a@b (Smith, Jo)", "c@d"}},
        {"a@b (x (y, z) w), c@d", {"a@b (x (y, z) w)", "c@d"}},
        {"a@b (unclosed, c@d", {"a@b (unclosed, c@d"}},
        {"\"unclosed, c@d", {"\"unclosed, c@d"}},
        {"!a@b, \\c@d", {"!a@b", "\\c@d"}},
        {"a@b,\r\n\tc@d", {"a@b", "c@d"}},                     // folded: white space behind ','
        // Quotes protect wherever they stand, and so do angle brackets.
        {"Doe \"J, R\" <j@d>, k@e", {"Doe \"J, R\" <j@d>", "k@e"}},
        {"\"a\\\", b\" <j@d>, k@e", {"\"a\\\", b\" <j@d>", "k@e"}},
        {"x \"(\" <j@d>, k@e", {"x \"(\" <j@d>", "k@e"}},
        {"<a,b@d>, k@e", {"<a,b@d>", "k@e"}},
        // A group: its members are entries; the ';' that closes it ends one, and a ',' after
        // that ';' belongs to it.
        {"Team: a@x, b@x; c@x", {"Team: a@x", "b@x;", "c@x"}},
        {"Team: a@x, b@x;, c@x", {"Team: a@x", "b@x;", "c@x"}},
        {"undisclosed-recipients:;, c@x", {"undisclosed-recipients:;", "c@x"}},
        {"a@x; c@x", {"a@x; c@x"}},  // without a group a ';' splits nothing
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> got;
        for (const AddressEntry& entry : parseAddressList(c.text)) got.emplace_back(entry.text);
        EXPECT_EQ(got, c.entries) << "text: " << c.text;
    }
}

bool deliverable(std::string_view text) {
    const std::vector<AddressEntry> entries = parseAddressList(text);
    return entries.size() == 1 && entries[0].deliverable;
}

TEST(MailAddressTest, OnlyPlainEntriesAreRecipients) {
    EXPECT_TRUE(deliverable("a@b"));
    EXPECT_TRUE(deliverable("Name <a@b>"));
    EXPECT_FALSE(deliverable(""));
    EXPECT_FALSE(deliverable("!a@b"));   // shown in the headers, not delivered to
    EXPECT_FALSE(deliverable("\\a@b"));
    // Nothing to deliver to: no RCPT would be accepted for these.
    EXPECT_FALSE(deliverable("(only a comment)"));
    EXPECT_FALSE(deliverable("<>"));
    EXPECT_FALSE(deliverable("undisclosed-recipients:;"));
}

TEST(MailAddressTest, ListedTextAndTheCommaThatEndsAnEntry) {
    struct Case {
        std::string text;
        std::vector<std::string> listed;
        std::vector<bool> commas;
    };
    const std::vector<Case> cases = {
        {"a@b, c@d", {"a@b", "c@d"}, {true, false}},
        {"! !a@b,\\c@d, !", {"a@b", "", ""}, {true, true, false}},
        {"!\\a@b", {"\\a@b"}, {false}},
        {"a@b,", {"a@b"}, {true}},
        {"G: a@b;, c@d", {"G: a@b;", "c@d"}, {true, false}},
        {"G: a@b; c@d", {"G: a@b;", "c@d"}, {false, false}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> listed;
        std::vector<bool> commas;
        for (const AddressEntry& entry : parseAddressList(c.text)) {
            listed.emplace_back(entry.listedText);
            commas.push_back(entry.endsAtComma);
        }
        EXPECT_EQ(listed, c.listed) << "text: " << c.text;
        EXPECT_EQ(commas, c.commas) << "text: " << c.text;
    }
}

// Every entry is read as parseMailAddress reads its text alone.
TEST(MailAddressTest, EntriesAreReadLikeSingleTexts) {
    const std::string list =
        "Ann <a@x.test>, \"Doe, J\" <j@x.test> (work), b@x.test (Bob, B), Team: c@x.test, D <d@x.test>;, "
        "(nobody), !e@x.test";
    const std::vector<AddressEntry> entries = parseAddressList(list);
    ASSERT_EQ(entries.size(), 7u);
    for (const AddressEntry& entry : entries) {
        const MailAddress alone = parseMailAddress(entry.text);
        EXPECT_EQ(entry.address, alone.address) << entry.text;
        EXPECT_EQ(entry.displayName, alone.displayName) << entry.text;
    }
    EXPECT_EQ(entries[4].address, "d@x.test");
    EXPECT_EQ(entries[4].displayName, "D");
}

TEST(MailAddressTest, DomainOfAnAddress) {
    struct Case {
        std::string address, domain;
    };
    const std::vector<Case> cases = {
        {"a@b.test", "b.test"},
        {"a@b.test c", "b.test"},
        {"a@b.c,d@e.f g@h", "b.c,d@e.f"},
        {"\"x@y\"@z.test", "z.test"},
        {"no-at-sign", ""},
        {"a@", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(addressDomain(c.address), c.domain) << c.address;
    EXPECT_EQ(addressDomain("a@" + std::string(3000, 'd')).size(), kAddressMax);
}

// Text that never closes what it opens, however deep, is read to its end in one pass.
TEST(MailAddressTest, UnclosedAndDeeplyNestedTextEnds) {
    const std::string deep = std::string(100000, '(') + "a@b";
    EXPECT_EQ(parseMailAddress(deep).address, "");
    EXPECT_EQ(parseAddressList(deep).size(), 1u);
    const std::string quotes(100001, '"');
    EXPECT_EQ(parseAddressList(quotes).size(), 1u);
    const std::string backslashes = "\"" + std::string(99999, '\\');
    EXPECT_EQ(parseAddressList(backslashes).size(), 1u);
    EXPECT_EQ(parseAddressList(std::string(10000, ',')).size(), 10000u);  // none after the last
}

}  // namespace
