/*
 * Checks how numeric IPv4 and IPv6 addresses are sorted into scopes, by turning each text into a
 * socket address and comparing the scope found with the expected one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/socket.h"

using platform::AddressScope;

TEST(AddressScope, EveryNetworkAFetchMustNotReach) {
    struct Case { const char* address; AddressScope scope; };
    const Case cases[] = {
        {"93.184.216.34", AddressScope::Public},     {"8.8.8.8", AddressScope::Public},
        {"0.0.0.0", AddressScope::Unspecified},      {"0.1.2.3", AddressScope::Unspecified},
        {"127.0.0.1", AddressScope::Loopback},       {"127.255.0.9", AddressScope::Loopback},
        {"10.0.0.1", AddressScope::Private},         {"172.16.0.1", AddressScope::Private},
        {"172.31.255.255", AddressScope::Private},   {"172.32.0.1", AddressScope::Public},
        {"192.168.1.1", AddressScope::Private},      {"100.64.0.1", AddressScope::Private},
        {"169.254.169.254", AddressScope::LinkLocal}, {"224.0.0.1", AddressScope::Other},
        {"255.255.255.255", AddressScope::Other},    {"::", AddressScope::Unspecified},
        {"::1", AddressScope::Loopback},             {"fe80::1", AddressScope::LinkLocal},
        {"fd00::1", AddressScope::Private},          {"fc00::1", AddressScope::Private},
        {"ff02::1", AddressScope::Other},            {"2606:2800:220:1::1", AddressScope::Public},
        {"::ffff:127.0.0.1", AddressScope::Loopback}, {"::ffff:8.8.8.8", AddressScope::Public},
        {"64:ff9b::a00:1", AddressScope::Private},   {"::127.0.0.1", AddressScope::Other},
    };
    for (const Case& c : cases) {
        std::vector<platform::SocketAddress> addresses;
        ASSERT_GE(platform::resolveHost(c.address, true, addresses), 0) << c.address;
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(addresses.empty()) << c.address;
        EXPECT_EQ(platform::addressScope(addresses.front()), c.scope) << c.address;
    }
}
