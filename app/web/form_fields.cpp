#include "web/form_fields.h"

#include "base/ascii.h"

namespace {
constexpr std::size_t kFieldNameMax = 1023;
}

std::optional<Str> formField(const FormFields& fields, std::string_view name) {
    for (auto it = fields.texts.rbegin(); it != fields.texts.rend(); ++it) {
        std::string_view text = it->view();
        const std::size_t eq = text.find('=');
        // A text without '=' or with a name longer than the limit has no name to match.
        if (eq == std::string_view::npos || eq == 0 || eq > kFieldNameMax) continue;
        if (ascii::equalNoCase(text.substr(0, eq), name)) return Str(text.substr(eq + 1));
    }
    return std::nullopt;
}
