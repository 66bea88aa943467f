// What the front end may ask about the console: whether a standard stream is a terminal (a
// person watching) and how wide that terminal is. Scripts, pipes and log files get no progress
// line and no hint, so these answers decide what extra text may appear.
#pragma once

enum class StandardStream { Output, Error };

// True when the stream is a terminal now (after "-log:" it no longer is).
bool isTerminal(StandardStream stream);

// The terminal's width in columns, or 0 when the stream is no terminal or does not say.
int terminalColumns(StandardStream stream);

// Whether the terminal carries the ANSI sequence that erases to the end of the line (a redrawn
// progress line needs it). Every POSIX terminal does; a Windows console does once it is asked to
// process such sequences (Windows 10 and later), which this does.
bool terminalEditsLines(StandardStream stream);
