// The send driver and the routine every sending job shares.
#pragma once

#include "base/str.h"

class Sender;
struct RunSettings;

// The lines deliverMessage writes after each copy it sent.
struct DeliveryLines {
    bool echo = false;  // "-v": the addresses and the subject
    bool sent = false;  // "Sent <n> bytes ... to '<to>'"
};

// The lines the run's settings ask for: the echo with "-v" (level 1), the "Sent" line unless quiet.
DeliveryLines deliveryLines(const RunSettings& s);

// Sends one message copies times and reports each copy ("Sent ..." or "Could not send: ...").
// True when every copy went, false after the first failure.
bool deliverMessage(Sender& sender, const Str& from, const Str& replyTo, const Str& to, const Str& cc,
                    const Str& bcc, const Str& subject, const Str& body, int copies,
                    const Str& errorsTo, const Str& contentBase, const DeliveryLines& lines);

// The local time as the pages show it: the first 24 characters of ctime (weekday, month, day,
// time and year).
Str currentDateText();

// The result page head of a web mail reply or forward (written before the send's own lines).
void writeResultPageHead(const RunSettings& s, const Str& dateText);
