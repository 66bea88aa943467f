// The limits of the MIME parser, in one place. The first three are visible in results (a header
// value, a name or a boundary is cut there); the rest bound the work and memory that a hostile
// or broken message can cause.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mime {

// A header value is cut to this many characters (To and Cc excepted: they take any length).
inline constexpr std::size_t kHeaderValueLimit = 8191;
// File names, media types, charsets and boundaries are cut to this many characters.
inline constexpr std::size_t kNameLimit = 255;
// The file name of a uuencode "begin" line in a message: up to a blank or the line end, cut here.
inline constexpr std::size_t kUuNameLimit = 255;

// Longest line taken whole. A longer line (a base64 attachment without line breaks, a header of
// several megabytes) is handled in pieces of this size, joined without a line end.
inline constexpr std::size_t kLinePieceBytes = std::size_t{4} << 20;
// The first size of the line buffer; it doubles up to kLinePieceBytes for longer lines.
inline constexpr std::size_t kLineBufferStart = std::size_t{64} << 10;
// An unfolded header line stops taking continuation lines at this length; the rest of them are
// read as lines of their own (no header name matches them).
inline constexpr std::size_t kUnfoldedLineLimit = std::size_t{1} << 20;

// The most a message may keep in memory (body text, parts and decoded data together): 128 MiB,
// more than mail servers take for one message. Beyond it the data are still read to their end, so that
// the dialogue stays in step, but no longer kept, and Parse reports the message as incomplete.
// Parts that stream to a part sink are not kept, so they do not count.
inline constexpr std::int64_t kMaxMessageBytes = std::int64_t{128} << 20;
// Nested multiparts followed; a deeper boundary header is ignored (its lines stay content).
inline constexpr std::size_t kMaxNesting = 100;
// Parts extracted from one message; the content of further parts stays in the body text.
inline constexpr std::size_t kMaxParts = 10000;

}  // namespace mime
