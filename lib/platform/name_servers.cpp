#include "platform/name_servers.h"

#include "platform/process.h"
#include "platform/text_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>
#endif

namespace {

// A resolv.conf line is short; a longer one comes in pieces, and only a piece that begins a line
// is read as a keyword line.
constexpr std::size_t kLineMax = 1022;
// A server address longer than any address or host name is cut here.
constexpr std::size_t kAddressMax = 255;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line, up to the first comment character.
std::string_view nextWord(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && isBlank(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

}  // namespace

std::optional<NameServers> FindNameServersIn(std::string_view path) {
    TextFile file(path);
    if (!file.isOpen()) return std::nullopt;
    std::string found[2];
    int count = 0;
    std::string line;
    bool terminated = true;
    bool lineStart = true;
    while (count < 2 && file.readLine(line, kLineMax, terminated)) {
        bool startsLine = lineStart;
        lineStart = terminated;
        if (!startsLine) continue;
        std::string_view rest(line);
        if (nextWord(rest) != "nameserver") continue;  // '#' and ';' comments fall out here too
        std::string_view address = nextWord(rest);
        if (address.empty() || address[0] == '#' || address[0] == ';') continue;
        found[count++] = std::string(address.substr(0, kAddressMax));
    }
    if (count == 0) return std::nullopt;
    return NameServers{std::move(found[0]), std::move(found[1])};
}

#ifdef _WIN32
namespace {

// The DNS servers of the network settings, in their order (GetNetworkParams of the IP helper).
std::optional<NameServers> systemNameServers() {
    ULONG size = 0;
    if (::GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return std::nullopt;
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* info = reinterpret_cast<FIXED_INFO*>(storage.data());
    if (::GetNetworkParams(info, &size) != NO_ERROR) return std::nullopt;
    std::string found[2];
    int count = 0;
    for (const IP_ADDR_STRING* entry = &info->DnsServerList; entry && count < 2; entry = entry->Next) {
        std::string_view address(entry->IpAddress.String);
        if (!address.empty()) found[count++] = std::string(address.substr(0, kAddressMax));
    }
    if (count == 0) return std::nullopt;
    return NameServers{std::move(found[0]), std::move(found[1])};
}

}  // namespace
#endif

std::optional<NameServers> FindNameServers() {
    std::optional<std::string> other = environmentVariable(kResolvConfVariable);
    if (other && !other->empty()) return FindNameServersIn(*other);
#ifdef _WIN32
    return systemNameServers();
#else
    return FindNameServersIn(kDefaultResolvConf);
#endif
}
