// A session of any of the clients, sender or mailbox, against a scripted loopback server, for the
// tests that go across the protocols: the server with short steps, the client with short waits
// and opened on the server's address and port, and the check that the script was played through.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>

#include "base/str.h"
#include "send/sender.h"
#include "support/loopback_server.h"

namespace clienttest {

inline testsupport::ServerOptions quickSteps() {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    return options;
}

// Short waits, so that no failure hangs a test: 3 s a socket operation, 3 waits a reply.
template <class Client>
void prepare(Client& client) {
    client.timeout = 3;
    if constexpr (std::is_base_of_v<Sender, Client>) client.replyWaits = 3;
}

// A sender names no client certificate with a null pointer, a mailbox with an empty name.
template <class Client>
int openOn(Client& client, const testsupport::LoopbackServer& server) {
    if constexpr (std::is_base_of_v<Sender, Client>) {
        return client.Open(Str(server.host()), Str(server.portText()), nullptr, 0);
    } else {
        return client.Open(Str(server.host()), Str(server.portText()), Str(""), 0);
    }
}

// The script came to its end and every line the client sent was the one it expected.
inline void expectPlayedThrough(testsupport::LoopbackServer& server) {
    ASSERT_TRUE(server.waitFinished(std::chrono::seconds(10)));
    for (const std::string& f : server.failures()) ADD_FAILURE() << f;
}

}  // namespace clienttest
