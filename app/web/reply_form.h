// The reply and forward forms of a message (the compose form is the reply form of message 0):
// a multipart form that posts the message and an uploaded file back to the send road.
#pragma once

#include "receive/receive_run.h"

void writeReplyForm(ReceiveRun& run, int messageNumber, const MessageHeaders& headers);
void writeForwardForm(ReceiveRun& run, const MessageHeaders& headers);
