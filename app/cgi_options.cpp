#include "cgi_options.h"

#include <string_view>

#include "run_settings.h"

bool parseCgiOptions(RunSettings& s, std::span<const char* const> args) {
    if (args.size() < 2 || !args[1] || !std::string_view(args[1]).starts_with("-cgi")) return true;
    s.cgiMode = 1;
    return true;
}
