// DnsResolver: a small DNS client over TCP (RFC 1035, 4.2.2: every message carries a two-byte
// length prefix) that finds the mail exchanger of a domain, or the name servers of a domain.
//
// Every response is parsed through a reader bounded by the bytes that actually arrived: a name,
// record or count that runs past them ends the parse, compression pointers must point strictly
// backwards (so a pointer loop ends), and names are cut at 255 characters. A silent name server
// ends the look-up after `timeout` seconds for the whole reply.
#pragma once

#include "base/str.h"
#include "net/tcp_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DnsResolver : public TcpClient {
public:
    // The longest name kept from a record; longer names are cut.
    static constexpr std::size_t kNameMax = 255;
    // The longest domain a query can carry (and the longest label, by the wire format).
    static constexpr std::size_t kQueryNameMax = 255;
    static constexpr std::size_t kLabelMax = 63;
    // How long a name server may take for one whole reply before the look-up gives up.
    static constexpr std::int32_t kDefaultTimeoutSeconds = 30;
    // The preference "no exchanger chosen".
    static constexpr std::int32_t kNoPreference = 65535;

    // Record types asked for.
    static constexpr std::uint16_t kTypeA = 1;
    static constexpr std::uint16_t kTypeNs = 2;
    static constexpr std::uint16_t kTypeMx = 15;
    static constexpr std::uint16_t kTypeAaaa = 28;
    static constexpr std::uint16_t kTypeAny = 255;

    DnsResolver();
    ~DnsResolver() override;

    // Closes only when connected; 1 otherwise.
    int Disconnect() override;

    // The exchange of the lowest preference above floor, or else (after the AAAA, A and any
    // queries) the dotted IPv4 address of the domain; nothing when neither was found. floor comes
    // back as the preference chosen (65,535 for an address); when nothing was chosen it is left
    // as it was, for the look-up at the domain's own name server that may follow.
    std::optional<Str> MxLookup(const Str& domain, std::int32_t& floor);
    // The NS records of the domain (of the answer, or of a referral's authority section whose
    // owner is the domain or a parent of it below the root): the first goes into first when that
    // is empty, later ones into second. True when at least one was stored. Names come without
    // their final '.'.
    bool NsLookup(const Str& domain, Str& first, Str& second);

    // The identifier of the last query sent (the process-wide counter, incremented before each).
    static std::uint16_t LastQueryId() noexcept;

    // 0 silent; 1 or more log the dialogue; 2 or more also dump responses and question details.
    std::int32_t verbose = 0;

private:
    // Sends the query for the type and reads the reply into response (what arrived of it);
    // false after a failure, which is logged.
    bool exchange(const Str& domain, std::uint16_t type, std::vector<unsigned char>& response);
    bool readFully(unsigned char* buffer, std::size_t size, std::size_t& got);
    void log(const std::string& line) const;
};
