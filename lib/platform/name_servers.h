// FindNameServers: the name servers this machine is configured with, for direct delivery. On
// POSIX they are the "nameserver" lines of /etc/resolv.conf, on Windows those of the network
// settings (GetNetworkParams); on both, the file in resolv.conf form that the environment
// variable ZELKOR_RESOLV_CONF names takes their place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The environment variable that names another resolver configuration file.
inline constexpr const char* kResolvConfVariable = "ZELKOR_RESOLV_CONF";
inline constexpr const char* kDefaultResolvConf = "/etc/resolv.conf";

// The first name server configured and the second one ("" when there is only one).
struct NameServers {
    std::string first;
    std::string second;
};

// The name servers configured, or nothing when the file is missing or names none (the caller then
// keeps the ones it has).
std::optional<NameServers> FindNameServers();

// The same for a given configuration file.
std::optional<NameServers> FindNameServersIn(std::string_view path);
