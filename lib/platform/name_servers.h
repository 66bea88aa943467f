// FindNameServers: the name servers this machine is configured with, for direct delivery. On
// POSIX they are the "nameserver" lines of /etc/resolv.conf, or of the file that the environment
// variable ZELKOR_RESOLV_CONF names.
#pragma once

#include "base/str.h"

// The environment variable that names another resolver configuration file.
inline constexpr const char* kResolvConfVariable = "ZELKOR_RESOLV_CONF";
inline constexpr const char* kDefaultResolvConf = "/etc/resolv.conf";

// first becomes the first name server configured and second the second one ("" when there is
// only one). Both stay as they were when the file is missing or names none.
void FindNameServers(Str& first, Str& second);

// The same for a given configuration file.
void FindNameServersIn(const Str& path, Str& first, Str& second);
