// urlDecode: the %-escapes and '+' of a query string or form value, decoded.
#pragma once

#include "base/str.h"

// '+' becomes a blank; '%' and the hexadecimal digits after it (at most two; reading stops at the
// first other character, so "%4g" gives the byte 4 and then 'g') become that byte. A '%' that no
// hexadecimal digit follows stays as it is. Nothing past the end of the text is read.
Str urlDecode(const Str& text);
