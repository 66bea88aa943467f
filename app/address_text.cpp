#include "address_text.h"

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "run_settings.h"

namespace {
// Longest address piece any of these routines hands out.
constexpr std::size_t kPieceMax = 1023;

std::string_view trimRightBlanks(std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}
}  // namespace

Str bareAddress(const Str& text) {
    std::string_view t = text.view();
    if (auto lt = t.find('<'); lt != std::string_view::npos) {
        std::string_view rest = t.substr(lt + 1);
        return Str(rest.substr(0, std::min(rest.find('>'), kPieceMax)));
    }
    if (auto paren = t.find('('); paren != std::string_view::npos)
        return Str(trimRightBlanks(t.substr(0, std::min(paren, kPieceMax))));
    return text.isNull() ? Str("") : text;
}

Str domainPart(const Str& text) {
    Str bare = bareAddress(text);
    std::string_view b = bare.view();
    auto at = b.find('@');
    if (at == std::string_view::npos) return Str("");
    std::string_view rest = b.substr(at + 1);
    std::size_t end = 0;
    while (end < rest.size() && end < kPieceMax && !ascii::isSpace(rest[end])) ++end;
    return Str(rest.substr(0, end));
}

Str displayName(const Str& text) {
    std::string_view t = text.view();
    std::string_view name;
    if (auto lt = t.find('<'); lt != std::string_view::npos) {
        name = trimRightBlanks(t.substr(0, std::min(lt, kPieceMax)));
    } else if (auto paren = t.find('('); paren != std::string_view::npos) {
        std::string_view rest = t.substr(paren + 1);
        name = rest.substr(0, std::min(rest.find(')'), kPieceMax));
    } else {
        return Str("");
    }
    return unquote(unquote(Str(name), '"'), '\'');
}

int isValidAddress(const Str& text) {
    std::string_view t = text.view();
    auto at = t.find('@');
    if (t.empty() || at == std::string_view::npos || at == 0 || at > kPieceMax) return 0;
    std::string_view local = t.substr(0, at);
    // The domain is read up to white space, as far as 1,023 characters.
    std::string_view rest = t.substr(at + 1);
    std::size_t end = 0;
    while (end < rest.size() && !ascii::isSpace(rest[end])) ++end;
    std::string_view domain = rest.substr(0, std::min(end, kPieceMax));
    if (domain.empty()) return 0;
    if (local.find_first_of(" ,") != std::string_view::npos) return 0;
    if (domain.find('.') == std::string_view::npos || domain.find(',') != std::string_view::npos) return 0;
    return 1;
}

Str urlEncode(const Str& text, bool encodeAll) {
    std::string out;
    out.reserve(text.length() * 3);
    for (char c : text.view()) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') {
            out.push_back('+');
        } else if (encodeAll || std::string_view("\"%&'+<>").find(c) != std::string_view::npos) {
            out.push_back('%');
            ascii::appendHexByte(out, u);
        } else {
            out.push_back(c);
        }
    }
    return Str(out);
}
