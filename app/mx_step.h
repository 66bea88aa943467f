// Direct delivery: finding the mail exchanger of the recipient's domain through the DNS
// resolver, for the send driver and for each item of a batch, and the name servers it asks.
//
// Every retry ends: each new look-up after a failed exchanger must rank strictly higher than the
// one that failed, nothing ranks above 65,535 (an address record, or a domain written as a dotted
// address), and a domain's own name server is asked only once per look-up.
#pragma once

#include "base/str.h"

struct RunSettings;
class Sender;

// The service of every name server.
inline constexpr const char* kDnsService = "53";

// In MX or probe mode: nameServer from the system's configuration (kept when it names none);
// then an smtpHost of "localhost" (any case) makes nameServer the SMTP and DNS host.
void prepareNameServers(RunSettings& s);

// The send driver's MX step, for the domain of the first recipient of s.to (recipientDomain):
// mxHost and mxPreference become the exchanger found and smtpHost becomes mxHost. Call it again
// after the exchanger could not be connected (with mxHost emptied): it takes the next higher
// preference. True to go on; false after its failure line was written, or when no exchanger can
// rank above the one that failed.
bool findMailExchanger(RunSettings& s, const Str& dnsService = Str(kDnsService));

// The MX mode of one batch item: looks up the exchanger of the first recipient of itemTo through
// the name server s.smtpHost and connects sender to it, moving on to the next higher preference
// after an exchanger fails. True when sender is connected to an exchanger; false after the
// failure lines were written (the item then goes on unconnected).
bool connectItemExchanger(RunSettings& s, Sender& sender, const Str& itemTo,
                          const Str& dnsService = Str(kDnsService));
