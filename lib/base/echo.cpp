#include "base/echo.h"

#include <cstdio>
#include <string>

void echoText(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void echoPeerText(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t' && c != '\r' && c != '\n') || u == 127) c = '?';
    }
    echoText(shown);
}
