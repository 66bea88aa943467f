// urlDecode: the %-escapes and '+' of a query string or form value, decoded.
#pragma once

#include "base/str.h"

// '+' becomes a blank; '%' and the hexadecimal digits after it (at most two; reading stops at the
// first other character) become that byte, and the escape's three characters are used up, so
// "%4g" gives the byte 4 alone. A '%' that no
// hexadecimal digit follows stays as it is. Nothing past the end of the text is read.
Str urlDecode(const Str& text);
