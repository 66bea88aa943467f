// The line loop of the MIME parser: reading, line ends, header unfolding, the header/content
// switch and the end of the data, and the output to the sink with the message's memory limit.
#include "receive/mime_parser.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/echo.h"
#include "receive/mime_limits.h"
#include "receive/mime_text.h"

MimeParser::MimeParser(const mime::ParseSettings& settings, mime::LineSource& lines, mime::MessageSink& sink,
                       std::int64_t byteCount)
    : settings_(settings), lines_(lines), sink_(sink), input_(lines), byteCount_(std::max<std::int64_t>(byteCount, 0)) {}

void MimeParser::trace(int above, std::string_view text) const {
    if (tracing(above)) echoPeerText(text);
}

int MimeParser::Run(int inContent) {
    if (tracing(1)) trace(1, "Starting nbytes = " + std::to_string(byteCount_) + "\n");
    // Boundaries normally end a part's content and bring its headers; in a header-only retrieval
    // (TOP n 1, BODY.PEEK[HEADER]) without extraction they stay in the content.
    stayInContent_ = settings_.retrieveMode == 1 && !settings_.extractParts;
    inContent_ = inContent != 0;
    quotedPrintable_ = settings_.quotedPrintablePreset;
    if (settings_.base64Preset) startBase64();

    while (!lines_.AtEnd()) {
        if (!readNextLine()) {
            endedEarly_ = !lines_.AtEnd();
            break;
        }
        processLine();
    }
    if (lines_.EndLineSeen()) {
        trace(1, "End of stream\n");
        finishData(true);
    }
    finishData(false);
    return endedEarly_ || overflow_ ? 0 : 1;
}

// Reads the next line into input_, normalises its end and unfolds header continuations. False
// when the source gave nothing (the data ended, or the input failed).
bool MimeParser::readNextLine() {
    input_.Clear();
    const std::int64_t before = bytesRead();
    bool complete = false;
    const int result = input_.Append(mime::kLinePieceBytes, complete);
    if (result <= 0) return false;
    readLength_ = static_cast<std::size_t>(bytesRead() - before);
    piece_ = !complete && !input_.Failed() && static_cast<std::size_t>(result) == mime::kLinePieceBytes;
    normaliseLineEnd(0, piece_);
    if (tracing(2)) {
        // The line is shown with its own line end, so the closing quote stands on the next line.
        trace(2, "Got (" + std::to_string(readLength_) + "/" + std::to_string(input_.Size()) + "/" +
                     std::to_string(bytesRead()) + "/" + std::to_string(byteCount_) + "): '" +
                     std::string(input_.Data(), input_.Size()) + "'\n");
    }
    if (!settings_.rawMode && !inContent_ && readLength_ > 3 && !piece_) unfold();
    return true;
}

void MimeParser::normaliseLineEnd(std::size_t from, bool piece) {
    if (settings_.keepLineEnds || piece) return;
    std::size_t length = input_.Size();
    if (length > from && input_.Data()[length - 1] == '\n') --length;
    if (length > from && input_.Data()[length - 1] == '\r') --length;
    input_.Truncate(length);
    input_.Push('\n');
}

// Joins continuation lines (those that begin with a blank or a tab) to the header line: one
// space at each join, none for Subject, so that two encoded words of a folded subject meet.
void MimeParser::unfold() {
    const bool subject = ascii::startsWithNoCase(std::string_view(input_.Data(), input_.Size()), "Subject:");
    bool joined = false;
    while (input_.Size() < mime::kUnfoldedLineLimit) {
        // The data end here: what follows belongs to the protocol.
        if (lines_.AtEnd()) break;
        char next = 0;
        const int peeked = lines_.PeekByte(next);
        if (peeked > 0 && next != ' ' && next != '\t') break;
        while (peeked > 0 && !lines_.AtEnd()) {
            char c = 0;
            if (lines_.PeekByte(c) <= 0 || (c != ' ' && c != '\t')) break;
            if (lines_.Read(&c, 1) <= 0) break;
        }
        std::size_t length = input_.Size();
        while (length > 0) {
            const char c = input_.Data()[length - 1];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            --length;
        }
        input_.Truncate(length);
        if (!subject) input_.Push(' ');
        const std::size_t before = input_.Size();
        bool complete = false;
        const int result = input_.Append(mime::kUnfoldedLineLimit, complete);
        if (result <= 0) break;
        joined = true;
        if (tracing(2)) {
            trace(2, "Got2 len = (" + std::to_string(result) + "/" + std::to_string(bytesRead()) + "): '" +
                         std::string(input_.Data() + before, input_.Size() - before) + "'\n");
        }
        normaliseLineEnd(before, false);
    }
    if (joined && tracing(2)) {
        trace(2, "GOT (" + std::to_string(bytesRead()) + "): " + std::string(input_.Data(), input_.Size()));
    }
}

void MimeParser::processLine() {
    char* line = input_.Data();
    std::size_t length = input_.Size();
    if (length == 0) return;
    // Raw mode keeps header lines byte for byte; the header tests see tabs as blanks.
    std::string rawCopy;
    if (!inContent_) {
        if (settings_.rawMode && std::memchr(line, '\t', length)) rawCopy.assign(line, length);
        std::replace(line, line + length, '\t', ' ');
    }
    const std::string_view view(line, length);
    std::size_t keep = length;
    if (!inContent_ && mime::isLineEndOnly(view)) {
        topHeadersDone_ = true;
        if (skip_) {
            trace(1, "Clear skip\n");
            skip_ = false;
        } else {
            trace(1, "Start of data\n");
            inContent_ = true;
            if (!settings_.rawMode) keep = 0;
        }
    } else if (!inContent_ && !topHeadersDone_ && messageHeader(view)) {
        // a message header: taken, not kept
    } else if (!inContent_) {
        if (!settings_.rawMode) mimeHeader(view);
    } else {
        keep = contentLine(line, length);
    }
    if ((inContent_ || settings_.rawMode) && keep > 0) {
        if (!rawCopy.empty()) {
            emit(rawCopy.data(), rawCopy.size());
        } else {
            emit(line, keep);
        }
    }
}

// ---- output ----

bool MimeParser::canKeep(std::size_t bytes) {
    if (overflow_) return false;
    if (stored_ + static_cast<std::int64_t>(bytes) > mime::kMaxMessageBytes) {
        overflow_ = true;
        return false;
    }
    stored_ += static_cast<std::int64_t>(bytes);
    return true;
}

// The sink learns of the open part once its headers are all read: with its first byte, at the
// first line of its content that is decoded, or at its end.
void MimeParser::beginPart() {
    if (!partOpen_ || partBegun_) return;
    partBegun_ = true;
    partStreamed_ = sink_.PartBegins(partName_, partType_);
}

void MimeParser::partOut(const char* bytes, std::size_t length) {
    sink_.PartBytes(std::string_view(bytes, length));
    partLength_ += static_cast<std::int64_t>(length);
}

void MimeParser::flushTail() {
    if (tailLength_ != 0) partOut(tail_, tailLength_);
    tailLength_ = 0;
}

void MimeParser::emit(const char* bytes, std::size_t length) {
    if (length == 0) return;
    if (!partOpen_) {
        if (!canKeep(length)) return;
        sink_.BodyBytes(std::string_view(bytes, length));
        bodyLength_ += static_cast<std::int64_t>(length);
        return;
    }
    beginPart();
    if (!partStreamed_ && !canKeep(length)) return;
    const char last = bytes[length - 1];
    partLineEnd_ = 0;
    if (last == '\n' && !softLineBreak_) {
        // Without keepLineEnds a whole line ends with the one "\n" normaliseLineEnd put there; a
        // lone "\n" after a piece that ended with CR completes a CRLF cut in two.
        const bool crlf = length >= 2 ? settings_.keepLineEnds && bytes[length - 2] == '\r' : partEndsWithCr_;
        partLineEnd_ = crlf ? 2 : 1;
    }
    partEndsWithCr_ = piece_ && last == '\r';
    // What a closing boundary may still take back stays here; the rest goes out, the bytes held
    // back before first.
    const std::size_t total = tailLength_ + length;
    const std::size_t hold = std::min(total, std::max<std::size_t>(partLineEnd_, partEndsWithCr_ ? 1 : 0));
    const std::size_t out = total - hold;
    const std::size_t fromTail = std::min(out, tailLength_);
    if (fromTail != 0) partOut(tail_, fromTail);
    const std::size_t fromBytes = out - fromTail;
    if (fromBytes != 0) partOut(bytes, fromBytes);
    char held[2];
    std::size_t count = 0;
    for (std::size_t i = fromTail; i < tailLength_; ++i) held[count++] = tail_[i];
    for (std::size_t i = fromBytes; i < length; ++i) held[count++] = bytes[i];
    std::memcpy(tail_, held, count);
    tailLength_ = count;
}

void MimeParser::emitDecoded(std::string_view data) {
    if (data.empty()) return;
    beginPart();
    if (!streaming() && !canKeep(data.size())) return;
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
    if (partOpen_) {
        flushTail();
        partOut(data.data(), data.size());
    } else {
        sink_.BodyBytes(data);
        bodyLength_ += static_cast<std::int64_t>(data.size());
    }
}

// Hands what the base64 decoder has given so far to where the content goes.
void MimeParser::passDecoded() {
    if (decoded_.Size() == 0) return;
    blockDecoded_ += static_cast<std::int64_t>(decoded_.Size());
    emitDecoded(decoded_.View());
    decoded_.Clear();
}

// The end of the data: by their count or their end line (endOfStream), or because the input
// ended. Whatever was received is kept: an open base64 or uuencoded block is decoded and an open
// part is recorded with the bytes it got.
void MimeParser::finishData(bool endOfStream) {
    if (base64_) {
        if (levels_.empty() && (!partOpen_ || topBlock_)) {
            finishTopBlock();
        } else {
            flushBase64();
        }
    }
    if (uu_) finishUu();
    // No boundary line closes an open part here: it keeps every byte it got.
    std::string unused;
    closePart(unused, false, endedEarly_ ? mime::PartEnd::Cut : mime::PartEnd::Whole);
    if (endOfStream && settings_.extractParts && !sawMultipart_ && !looseType_.isNull()) wholeBodyAsPart();
    if (!endOfStream) {
        if (!stayInContent_ && !levels_.empty()) {
            trace(2, "ZELKOR error: Unterminated multipart MIME attachment detected. Data is incomplete.\n");
            incomplete_ = settings_.retrieveMode != 1;
        }
        levels_.clear();
        sink_.HeaderField(mime::Field::To, Str(to_));
        sink_.HeaderField(mime::Field::Cc, Str(cc_));
        if (tracing(1)) trace(1, "There are " + std::to_string(partCount_) + " attachments.\n");
    }
}
