// Batch message texts: a batch of message items in zelkor's own item format (import mode), or
// one complete Internet message whose own header lines name its recipients (header mode, "-t",
// "-relay").
#pragma once

#include "base/str.h"

struct RunSettings;

// Sends the messages of text; to, cc and bcc override the items' recipients when non-empty.
// Returns a count: delivered items plus rejected import items; 0 means nothing was sent.
// fromLocalUser: the text comes from the user (command line, file, standard input) rather than
// from a fetched message. Only then may its "File Item:", "File Object:", "Tolist:", "Cclist:"
// and "Bcclist:" lines name local files to send or read, and only then does a "." line end a
// header-mode text: a fetched message is sent whole.
// The run's settings give the sender, the delivery lines and the modes; in MX mode each item
// moves smtpHost to its exchanger's name server.
int sendBatch(RunSettings& s, bool headersFromText, const Str& text, int copies, const Str& to, const Str& cc,
              const Str& bcc, bool fromLocalUser = true);
