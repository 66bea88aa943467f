// Decoding of RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") in header values.
// Liberal on purpose: the charset is not used (the bytes are kept as they are), text between
// words is copied as it stands, white space included, and a word without its closing "?=" is
// decoded up to the end of the value. It never fails.
#pragma once

#include <string>
#include <string_view>

namespace mime {

std::string decodeHeaderWords(std::string_view value);

}  // namespace mime
