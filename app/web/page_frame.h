// The frame of a web mail page: the head with the top bar (the user, the Purge and Compose
// forms, the time) and the footer.
#pragma once

#include "base/str.h"

struct RunSettings;

// The head (a refresh to the list after a deletion, the title, the body tag, the operator's
// heading) and the top bar; dateText is the 24-character local time.
void writePageHead(const RunSettings& s, const Str& dateText);

// The footer, after the mailbox was disconnected.
void writePageFooter(const RunSettings& s);

// The program's build date: month abbreviation, day padded with a blank, four-digit year.
Str buildDate();
