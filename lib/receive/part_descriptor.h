// PartDescriptor: one part of a message's structure as an IMAP server describes it, with the
// section number that fetches it ("TEXT", "2", "1.2").
#pragma once

#include <cstdint>
#include <string>

#include "base/str.h"

struct PartDescriptor {
    Str section;      // "TEXT", or part numbers joined by dots
    Str mediaType;    // type "/" subtype as the server spelled them; "MULTIPART/" + subtype for containers
    Str charset;      // the first body parameter when it is charset, else empty
    Str encoding;     // the transfer encoding as the server gave it ("BASE64")
    Str name;         // the first body parameter when it is name, else empty
    Str disposition;  // the disposition type ("attachment"), when the part has one
    Str fileName;     // the disposition's filename parameter, else empty
    std::int64_t size = 0;  // body bytes; 0 for containers
};

// The line that lists a part: "part:" section ", MIME=" type ", charset=" charset
// ", encoding=" encoding ", size=" size (no line end).
std::string partLine(const PartDescriptor& part);
