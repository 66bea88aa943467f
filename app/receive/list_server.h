// The list server step of the receive job: with a subscriber file ("-tolist:"), every retrieved
// message is a request to the list or a posting. Subscribe and unsubscribe edit the list and are
// answered, delivery failure reports unsubscribe the failed address (or go to the owner), the
// file server answers "index" and "fetch", and a posting from a member goes to every member.
// Each handled message, a help request excepted, leaves one log line.
//
// What looks automatic (list_loop.h) is neither answered nor passed on, so that two lists, or a
// list and an auto-responder, cannot keep each other busy; a failure report is still read as one.
#pragma once

#include "receive/receive_run.h"

class SubscriberList;

// Handles the current message. A reply or posting that could not be sent fails the message (it
// is kept for the next run); a sender that cannot connect ends the job.
StepResult serveListMessage(ReceiveRun& run, SubscriberList& list);

// Writes a changed list back to the subscriber file, atomically; false after the failure line.
bool writeSubscribers(const RunSettings& s, const SubscriberList& list);
