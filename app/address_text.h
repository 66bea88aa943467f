// Pieces of address texts and the text forms of web links, shared by the drivers.
#pragma once

#include "base/str.h"

// Pieces of one address text, as the mail address parser reads it (base/mail_address.h); a list
// given to them is read as one address.
// The address proper: inside the first <...>, else the text without its comments.
Str bareAddress(const Str& text);
// The domain of the address: after its '@' up to white space; "" without an '@'.
Str domainPart(const Str& text);
// The name shown with an address: before "<...>" or inside the first "(...)", unquoted (double
// quotes, then single quotes); "" when none.
Str displayName(const Str& text);
// The domain of the first entry of a recipient list that mail is delivered to, which the
// envelope's first RCPT of that list names; "" when there is none. The exchanger is looked up
// for it.
Str recipientDomain(const Str& recipients);
// The form check of a sender address: local@domain, no blank or ',' in the local part, a '.' and
// no ',' in the domain.
int isValidAddress(const Str& text);
// A text for a query string: blanks become '+', the characters that would break a link are
// %-escaped; with encodeAll every character but a blank is.
Str urlEncode(const Str& text, bool encodeAll);
