// The receive job over a given mailbox: receiveDriver runs it on the current mailbox; tests run
// it on a mailbox of their own.
#pragma once

class Mailbox;

// Steps of the receive job from the credentials to the final Disconnect, with the run settings.
// An ImapClient is read in IMAP mode: folders, IDLE, sort and search, fetches by UID.
// Returns the job's result: 0, 1 after a reported failure, or the message count with "-xit".
int receiveFrom(Mailbox& box);
