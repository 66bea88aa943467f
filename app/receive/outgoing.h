// The receive job's outgoing mail: the read receipt for a message that asks for one, and the
// relaying of a fetched message to another host ("-relay:").
#pragma once

#include "receive/receive_run.h"

// Sends "RECEIPT: <subject> (RECEIPT)" from the message's To address to the first address of its
// Disposition-Notification-To through the current sender and writes " DONE!"; nothing when that
// field names no address. A sender that cannot connect ends the job; a receipt that is refused
// fails the message.
StepResult sendReadReceipt(ReceiveRun& run, const MessageHeaders& headers);

// Sends the whole text of the current message through the current sender connected to the relay
// host, with the recipients its own header lines (or "-to:") give. A relay that cannot be
// reached ends the job; a refused message ends it too unless "-ns" asked to go on, and is kept.
StepResult relayMessage(ReceiveRun& run);
