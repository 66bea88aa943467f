// One message's row of a web mail page: its position, its header lines, its body with the inline
// parts and the links that download its attachments.
#pragma once

#include "receive/receive_run.h"

// "<tr valign=top><td>", the number in the list, "</td><td>".
void writeRowStart(const ReceiveRun& run);

// The header lines as HTML (unless reply, forward, raw or quiet), then the start of the body cell.
StepResult writeWebHeaderLines(ReceiveRun& run, const MessageHeaders& headers, bool deleted);

// The body: text in <pre>, HTML through the sanitiser; the inline parts; the named parts saved in
// the user's folder and linked. With reply or forward nothing of the text is written: it is kept
// for the form (run.quotedText).
StepResult writeWebBody(ReceiveRun& run);

// The IMAP deleted mark of the message just fetched.
bool carriesDeletedMark(ReceiveRun& run);
