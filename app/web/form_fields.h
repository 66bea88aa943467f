// The fields of a multipart form: texts of the form name=value, newest first, as the upload
// reader pushes them.
#pragma once

#include <optional>
#include <vector>

#include "base/str.h"

struct FormFields {
    std::vector<Str> texts;  // oldest first; lookups walk from the back

    void Push(const Str& text) { texts.push_back(text); }
};

// The value of the newest text whose name (the part before the first '=', at most 1,023
// characters) equals name without regard to case; nothing when there is none.
std::optional<Str> formField(const FormFields& fields, std::string_view name);
