// The reader of multipart/form-data bodies (RFC 7578): plain fields become texts name=value, and
// each uploaded file is written, as its bytes arrive, into a folder of its own request under the
// work folder, so that two requests uploading the same name never meet.
//
// It never stops the program: a malformed body ends the reading with one "<br>..." line on the
// error stream (one on standard output for a bad chunk size), and the fields read before it are
// kept. It never reads past the body's length, and nothing it writes lands outside the work
// folder.
#pragma once

#include <cstddef>
#include <string>

#include "base/str.h"
#include "web/form_fields.h"
#include "web/form_input.h"

// A line of the body, its line end included, fits into this buffer.
inline constexpr std::size_t kFormLineMax = 65536;
// The longest boundary RFC 2046 allows.
inline constexpr std::size_t kBoundaryMax = 70;
// Most fields one form may carry, and most bytes their texts may hold together: a body of a
// hundred thousand empty fields, or of one endless value, is refused instead of held.
inline constexpr std::size_t kFormFieldsMax = 10000;
inline constexpr std::size_t kFormTextMax = 16 * 1024 * 1024;
// An uploaded file's path on the server is at most this long.
inline constexpr std::size_t kServerPathMax = 248;

// Reading states of the line and data readers.
enum PartState { kPartData = 0, kPartEnd = 1, kPartNext = 2, kPartError = 3 };

// Reads lines and data of one body, never more than its length.
class PartReader {
public:
    PartReader(FormInput& input, long long limit) : input_(input), limit_(limit) {}

    // part_gets: one line without its line end (LF, and a CR before it, removed). kPartData, or
    // kPartError for a line of size bytes or more, the end of the input, or the body's length
    // reached (with the "more data than CONTENT_LENGTH" line).
    int Gets(std::string& line, std::size_t size);
    // part_read: data up to the boundary, in chunks of about size bytes (more while a boundary
    // candidate is open). kPartData for a chunk, kPartEnd after the closing boundary, kPartNext
    // after a boundary that another part follows, kPartError otherwise.
    int Read(std::string& data, std::size_t size, const std::string& boundary);
    long long count() const { return count_; }

private:
    // The next byte, or -1 (error state) at the end or at the limit.
    int next(bool& limitReached);

    FormInput& input_;
    long long limit_;
    long long count_ = 0;
};

// The upload name of a client path: blank, '$', '%', '&', '*', '/', ':', '<', '>', '?', '[',
// '\', ']', '|' and control characters become '~', and only the text after the last '~' stays
// (C:\My Files\a b.txt gives b.txt). A name of nothing, ".", or "..", gives "upload".
std::string cleanUploadName(std::string_view clientName);

// readMultipartForm: the fields of the body; length 0 takes CONTENT_LENGTH. Files go into a new
// private folder under workDirectory (made, as the work folder is, when missing); its path is
// uploadFolder afterwards ("" when no file came).
FormFields readMultipartForm(FormInput& input, long long length, const Str& workDirectory, std::string& uploadFolder);
