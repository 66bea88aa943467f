// The protocol echo: what verbose protocol objects show of a dialogue (commands sent, replies
// received, header lines). It writes to standard output and flushes, like the front end's own
// output, so that the two interleave in order.
#pragma once

#include <string_view>

// Writes the text as it is (it carries its own line end, if any).
void echoText(std::string_view text);

// Writes a line that came from a peer: control characters other than tab, CR and LF are shown
// as '?', so that a hostile server cannot drive the user's terminal.
void echoPeerText(std::string_view text);
