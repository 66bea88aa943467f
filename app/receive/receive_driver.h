// The receive job over a given mailbox: receiveDriver runs it on the current mailbox; tests run
// it on a mailbox of their own.
#pragma once

#include "drivers.h"

class Mailbox;

// Steps of the receive job from the credentials to the final Disconnect, with the run settings.
// An ImapClient is read in IMAP mode: folders, IDLE, sort and search, fetches by UID.
// Returns the job's result, with the message count under "-xit".
RunResult receiveFrom(RunSettings& s, Mailbox& box);
