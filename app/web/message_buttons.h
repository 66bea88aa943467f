// The buttons under a message of a web mail page: View, Delete and Move in the list; Reply,
// Forward, Delete and Move in the view; or the reply or forward form itself.
#pragma once

#include "receive/receive_run.h"

// deleted: the message carries the IMAP deleted mark (the Delete button undeletes it).
void writeMessageButtons(ReceiveRun& run, int messageNumber, const MessageHeaders& headers, bool deleted);
