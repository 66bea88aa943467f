// What the console shows or saves of one fetched message: the numbered header lines, the body
// with its parts, or the save file ("-file:") with the parts extracted beside it.
#pragma once

#include "receive/receive_run.h"

struct RunSettings;

// Parts that are text by their type (or by "-text") are saved as text files.
bool partIsText(const RunSettings& s, const Str& type);

// The header values of the current message; all empty for message number 0.
MessageHeaders readHeaders(ReceiveRun& run, int messageNumber);

// The position ("<n>. "), the harvested reply address and, unless reply, forward, raw or quiet,
// the header lines, with the read receipt inside the Disposition-Notification-To line when
// "-receipt" asks for it; then the empty line unless brief, raw or quiet.
StepResult writeHeaderLines(ReceiveRun& run, const MessageHeaders& headers);

// Save mode: appends the message (after the separator line) to the save file; the whole text in
// relay or raw mode, else the body and the unnamed parts, with each named part saved into the
// extraction folder and listed in the file.
StepResult saveMessageToFile(ReceiveRun& run);

// Shows the body on standard output, then each part: unnamed parts inline, named parts saved
// into the extraction folder and listed.
StepResult showMessageBody(ReceiveRun& run);
