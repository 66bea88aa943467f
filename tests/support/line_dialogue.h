// A dialogue for the scripted loopback server of a line protocol: the server sends its greeting,
// then for each exchange expects the exact bytes the client must send and plays its answer. The
// fixtures compare everything the server received with commandsOf(dialogue).
#pragma once

#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace testsupport {

struct Exchange {
    std::string command;  // the exact bytes the client sends (one line, or up to a literal's "{n}\r\n")
    std::string reply;    // the server's answer ("" for none)
};
using Dialogue = std::vector<Exchange>;

inline Dialogue operator+(Dialogue a, const Dialogue& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline ServerScript dialogueScript(const Dialogue& dialogue, const std::string& greeting) {
    ServerScript script;
    if (!greeting.empty()) script.send(greeting);
    for (const Exchange& exchange : dialogue) {
        script.expectLine(exchange.command);
        if (!exchange.reply.empty()) script.send(exchange.reply);
    }
    return script;
}

// Every byte the client must send in the dialogue.
inline std::string commandsOf(const Dialogue& dialogue) {
    std::string all;
    for (const Exchange& exchange : dialogue) all += exchange.command;
    return all;
}

}  // namespace testsupport
