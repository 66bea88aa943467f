// Pieces of DNS messages for the resolver's protocol tests: the tests build each response byte by
// byte, so that truncation, compression and bad counts sit exactly where a case wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace dnstest {

constexpr std::uint16_t kA = 1, kNs = 2, kSoa = 6, kHinfo = 13, kMx = 15, kTxt = 16, kAaaa = 28, kAny = 255;
constexpr std::size_t kHeader = 12;

inline std::string u16(unsigned v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
inline std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xffff); }

// A name as labels and a zero byte ("" is the root).
inline std::string labels(std::string_view dotted) {
    std::string out;
    while (!dotted.empty()) {
        std::size_t dot = dotted.find('.');
        std::string_view label = dotted.substr(0, dot);
        out.push_back(static_cast<char>(label.size()));
        out.append(label);
        if (dot == std::string_view::npos) break;
        dotted.remove_prefix(dot + 1);
    }
    return out + std::string(1, '\0');
}
// Labels without the final zero byte, to be followed by a pointer.
inline std::string prefixLabels(std::string_view dotted) {
    std::string l = labels(dotted);
    l.pop_back();
    return l;
}
inline std::string pointer(std::size_t offset) {
    return {static_cast<char>(0xC0 | ((offset >> 8) & 0x3F)), static_cast<char>(offset & 0xff)};
}

inline std::string header(unsigned answers, unsigned rcode = 0, unsigned questions = 1, unsigned id = 0x1234) {
    return u16(id) + u16(0x8180 | rcode) + u16(questions) + u16(answers) + u16(0) + u16(0);
}
inline std::string question(std::string_view name, std::uint16_t type) { return labels(name) + u16(type) + u16(1); }
inline std::string record(const std::string& owner, std::uint16_t type, const std::string& data,
                          std::uint32_t ttl = 3600) {
    return owner + u16(type) + u16(1) + u32(ttl) + u16(static_cast<unsigned>(data.size())) + data;
}
inline std::string mxData(unsigned preference, const std::string& name) { return u16(preference) + name; }
inline std::string aData(unsigned a, unsigned b, unsigned c, unsigned d) {
    return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

// A response with the TCP length prefix.
inline std::string framed(const std::string& message) { return u16(static_cast<unsigned>(message.size())) + message; }

// The query the resolver must send for the domain and type, with its length prefix.
inline std::string query(std::uint16_t id, std::string_view domain, std::uint16_t type) {
    std::string message = u16(id) + u16(0x0100) + u16(1) + u16(0) + u16(0) + u16(0) + question(domain, type);
    return framed(message);
}
inline std::size_t queryLength(std::string_view domain) { return query(0, domain, kMx).size(); }

// A response to a question for the domain: header, the question, then the records.
inline std::string response(std::string_view domain, std::uint16_t type, const std::vector<std::string>& records,
                            unsigned rcode = 0) {
    std::string m = header(static_cast<unsigned>(records.size()), rcode) + question(domain, type);
    for (const std::string& r : records) m += r;
    return m;
}

// A response with records in the answer and the authority sections: a referral has none of the
// former and the name servers of the zone cut in the latter.
inline std::string withAuthority(std::string_view domain, std::uint16_t type, const std::vector<std::string>& answers,
                                 const std::vector<std::string>& authorities) {
    std::string m = u16(0x1234) + u16(0x8000) + u16(1) + u16(static_cast<unsigned>(answers.size())) +
                    u16(static_cast<unsigned>(authorities.size())) + u16(0) + question(domain, type);
    for (const std::string& r : answers) m += r;
    for (const std::string& r : authorities) m += r;
    return m;
}

// A name server script: for each reply in turn, take one query for the domain and answer it
// (already framed); then wait for the client to hang up.
inline testsupport::ServerScript answering(std::string_view domain, const std::vector<std::string>& replies) {
    testsupport::ServerScript script;
    for (const std::string& reply : replies) script.readBytes(queryLength(domain)).send(reply);
    script.readUntilClosed();
    return script;
}

}  // namespace dnstest
