// The encoded-word form of header values (RFC 2047 "Q" encoding).
#pragma once

#include "base/str.h"

// value unchanged when enabled is 0 or no byte of it is above 126; otherwise the whole value as
// one word "=?charset?q?...?=" with the header mode of QuotedPrintable, however long.
Str EncodeHeaderWord(const Str& charset, int enabled, const Str& value);
