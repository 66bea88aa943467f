// The protocol echo: what verbose protocol objects show of a dialogue (commands sent, replies
// received, header lines). It writes to standard output and flushes, like the front end's own
// output, so that the two interleave in order.
#pragma once

#include <string>
#include <string_view>

// Writes the text as it is (it carries its own line end, if any).
void echoText(std::string_view text);

// Text that came from a peer or a message, made safe to show on a terminal: every control
// character that could drive it becomes '?' — C0 controls other than tab, DEL, and the C1
// controls U+0080..U+009F as UTF-8 writes them (C2 80..C2 9F, one '?' for the two bytes). CR and
// LF stay only with keepLineEnds. Other bytes, 8-bit text of any charset included, stay as they
// are.
std::string printablePeerText(std::string_view text, bool keepLineEnds);

// Writes a line that came from a peer, cleaned as above with its line ends kept, so that a
// hostile server cannot drive the user's terminal.
void echoPeerText(std::string_view text);
