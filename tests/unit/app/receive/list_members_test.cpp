#include "receive/list_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Standing = SubscriberList::Standing;

// Membership is by whole entry: an address inside a longer one, or a longer one around it, is
// somebody else.
TEST(SubscriberList, StandingIsByWholeEntryWithCaseIgnored) {
    const SubscriberList list(
        "joann@example.org,ann@example.org.evil,Bob Smith <BOB@example.org>,#carl@example.org,"
        " #  dora@example.org ,\"Doe, Eve\" <eve@example.org>");
    struct Case { const char* address; Standing standing; };
    const Case cases[] = {
        {"ann@example.org", Standing::Absent},
        {"joann@example.org", Standing::Member},
        {"JoAnn@Example.ORG", Standing::Member},
        {"oann@example.org", Standing::Absent},
        {"ann@example.org.evil", Standing::Member},
        {"bob@example.org", Standing::Member},
        {"Bob Smith", Standing::Absent},
        {"carl@example.org", Standing::Unsubscribed},
        {"#carl@example.org", Standing::Absent},
        {"dora@example.org", Standing::Unsubscribed},
        {"eve@example.org", Standing::Member},
        {"", Standing::Absent},
    };
    for (const Case& c : cases) EXPECT_EQ(list.standing(c.address), c.standing) << c.address;
}

TEST(SubscriberList, EditsTouchTheEntriesOfTheAddressAlone) {
    struct Case {
        const char* list;
        bool subscribe;  // else unsubscribe
        const char* address;
        bool changed;
        const char* after;
    };
    const Case cases[] = {
        // Unsubscribing ann leaves joann alone, and marks each entry of ann (any case).
        {"joann@x.org,ann@x.org,ANN@x.org", false, "Ann@X.org", true, "joann@x.org,#ann@x.org,#ANN@x.org"},
        {"joann@x.org", false, "ann@x.org", false, "joann@x.org"},
        {"#ann@x.org", false, "ann@x.org", false, "#ann@x.org"},
        // The mark keeps the entry's own form, blanks before it included.
        {" Ann <ann@x.org>", false, "ann@x.org", true, " #Ann <ann@x.org>"},
        // Subscribing restores a marked entry in place, else appends the address.
        {"a@x.org,#ann@x.org,b@x.org", true, "ann@x.org", true, "a@x.org,ann@x.org,b@x.org"},
        {"joann@x.org", true, "ann@x.org", true, "joann@x.org,ann@x.org"},
        {"ann@x.org", true, "ANN@x.org", false, "ann@x.org"},
        {"", true, "ann@x.org", true, "ann@x.org"},
    };
    for (const Case& c : cases) {
        SubscriberList list(c.list);
        const bool changed = c.subscribe ? list.subscribe(c.address) : list.unsubscribe(c.address);
        EXPECT_EQ(changed, c.changed) << c.list << " / " << c.address;
        EXPECT_EQ(list.changed(), c.changed) << c.list;
        EXPECT_EQ(list.text().str(), c.after) << c.list << " / " << c.address;
    }
}

TEST(SubscriberList, RecipientsAreTheMembersEachOnce) {
    SubscriberList list("ann@x.org,Jo <jo@x.org>,#carl@x.org,ANN@x.org,bob@x.org");
    list.unsubscribe("bob@x.org");
    EXPECT_EQ(list.recipients().str(), "ann@x.org,Jo <jo@x.org>");
    // The list file keeps every entry, marked ones too.
    EXPECT_EQ(list.text().str(), "ann@x.org,Jo <jo@x.org>,#carl@x.org,ANN@x.org,#bob@x.org");
}

TEST(SubscriberList, ALargeListIsEditedByIndex) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "member" + std::to_string(i) + "@example.net,";
    SubscriberList list(text);
    EXPECT_EQ(list.size(), 100000u);
    EXPECT_TRUE(list.isMember("member99999@example.net"));
    EXPECT_TRUE(list.unsubscribe("member5@example.net"));
    EXPECT_EQ(list.standing("member5@example.net"), Standing::Unsubscribed);
    EXPECT_TRUE(list.isMember("member55@example.net"));
}
