// Pieces of address texts and the text forms of web links, shared by the drivers.
#pragma once

#include "base/str.h"

// The address proper: inside the first <...>, else before a "(comment)", else the whole text.
Str bareAddress(const Str& text);
// The domain of the (first) address: after its '@' up to white space; "" without an '@'.
Str domainPart(const Str& text);
// The name shown with an address: before "<...>" or inside "(...)", unquoted; "" when none.
Str displayName(const Str& text);
// The form check of a sender address: local@domain, no blank or ',' in the local part, a '.' and
// no ',' in the domain.
int isValidAddress(const Str& text);
// A text for a query string: blanks become '+', the characters that would break a link are
// %-escaped; with encodeAll every character but a blank is.
Str urlEncode(const Str& text, bool encodeAll);
