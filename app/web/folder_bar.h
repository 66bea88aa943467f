// The summary of a web mail list page: in IMAP mode the folder choice and the folder creation
// around the count line; and the folder options that the Move forms share.
#pragma once

#include <string>

#include "base/str.h"

class ImapClient;
struct RunSettings;

// "<option>" for each folder of the last LIST answer, in the server's order. selectAll: every
// folder named like selected (without regard to case) is selected; otherwise only the first one
// named unlike it.
std::string folderOptions(ImapClient& imap, const Str& selected, bool selectAll);

void writeSummaryOpening(const RunSettings& s, ImapClient* imap);
// The count line in bold, when it is written.
void writeSummaryCount(const std::string& line);
void writeSummaryClosing(const RunSettings& s, ImapClient* imap, bool countWritten);
