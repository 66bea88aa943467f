// Texts of messages and requests inside the web mail's HTML.
#pragma once

#include "base/str.h"

// '"' becomes "&quot;", '&' "&amp;", '<' "&lt;", '>' "&gt;"; everything else is copied.
Str htmlEscape(const Str& text);

// The quoted form of a reply: "&gt; " before the text and after every line feed (a final one
// too); an empty text stays empty.
Str quoteText(const Str& text);
