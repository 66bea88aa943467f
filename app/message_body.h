// Reading a send run's message body whole, from the body file ("-file:") or from standard input,
// within a limit: the writer takes a body's length as 32 bits, so a body of 4 GiB or more is
// refused with a clear line instead of being cut short on its way there.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Appends the file's bytes to text. False as soon as text would grow beyond limit (what was read
// until then stays in text, the rest of the file is left unread).
bool appendFileWithin(std::FILE* file, std::string& text, std::size_t limit);

// Appends the lines of a stream to text, each ended by CR LF; a line longer than lineMax is cut
// into pieces of lineMax characters, each ended the same way, and a last line without its line
// end gets one. False as soon as text would grow beyond limit.
bool appendLinesWithin(std::FILE* stream, std::string& text, std::size_t limit, std::size_t lineMax);
