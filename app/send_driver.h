// The send driver and the routine every sending job shares.
#pragma once

#include "base/str.h"

class Sender;

// Sends one message copies times and reports each copy ("Sent ..." or "Could not send: ...").
// 1 when every copy went, 0 after the first failure.
int deliverMessage(Sender& sender, const Str& from, const Str& replyTo, const Str& to, const Str& cc,
                   const Str& bcc, const Str& subject, const Str& body, int copies,
                   const Str& errorsTo, const Str& contentBase);

// The result page head of a web mail reply or forward (written before the send's own lines).
void writeResultPageHead(const Str& dateText);
