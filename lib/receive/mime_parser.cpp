// The line loop of the MIME parser: reading, line ends, dot-stuffing, header unfolding, the
// header/content switch, and the end of the data.
#include "receive/mime_parser.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/echo.h"
#include "receive/mime_limits.h"
#include "receive/mime_text.h"

int Mailbox::Parse(std::int64_t byteCount, int inContent) {
    MimeParser parser(*this);
    return parser.Run(byteCount, inContent);
}

MimeParser::MimeParser(Mailbox& box) : box_(box), input_(box) {}

void MimeParser::trace(int above, std::string_view text) const {
    if (tracing(above)) echoPeerText(text);
}

int MimeParser::Run(std::int64_t byteCount, int inContent) {
    box_.ClearMessage();
    byteCount_ = std::max<std::int64_t>(byteCount, 0);
    exact_ = box_.sizeExact != 0;
    if (tracing(1)) trace(1, "Starting nbytes = " + std::to_string(byteCount_) + "\n");
    // A header-only retrieval (TOP n 1, BODY.PEEK[HEADER]) never gets the closing boundary,
    // also when extraction makes the parser read on as if the message were whole.
    headerOnly_ = box_.retrieveMode == 1;
    if (box_.extractParts) box_.retrieveMode = 0;
    box_.currentLength = 0;
    // The body text is sized once from the count (an estimate when the data are dot-terminated);
    // with extraction the parts take the bulk and the body stays small.
    if (!box_.extractParts) {
        std::int64_t hint = exact_ ? byteCount_ : byteCount_ * 3;
        box_.bodyText_.reserve(static_cast<std::size_t>(std::min(hint, mime::kMaxMessageBytes)) + 4);
    }
    inContent_ = inContent != 0;
    quotedPrintable_ = box_.quotedPrintablePreset_ != 0;
    if (box_.base64Preset_) startBase64();

    while (!stop_ && !(exact_ && bytesRead_ >= byteCount_)) {
        if (!readNextLine()) {
            endedEarly_ = true;
            break;
        }
        processLine();
    }
    finishData(false);
    return endedEarly_ || overflow_ ? 0 : 1;
}

std::size_t MimeParser::lineLimit() const noexcept {
    if (!exact_) return mime::kLinePieceBytes;
    return static_cast<std::size_t>(std::min<std::int64_t>(remaining(), mime::kLinePieceBytes));
}

bool MimeParser::isTerminator(std::string_view line) const noexcept {
    return !exact_ && (line == ".\n" || line == ".\r\n");
}

// Reads the next line into input_, takes off its dot-stuffing, normalises its end and unfolds
// header continuations. False when the input gave nothing.
bool MimeParser::readNextLine() {
    input_.Clear();
    const std::size_t limit = lineLimit();
    bool complete = false;
    const int result = input_.Append(limit, complete);
    if (result <= 0) return false;
    bytesRead_ += result;
    readLength_ = static_cast<std::size_t>(result);
    piece_ = !complete && !input_.Failed() && readLength_ == mime::kLinePieceBytes;
    if (isTerminator(std::string_view(input_.Data(), input_.Size()))) {
        trace(1, "End of stream\n");
        stop_ = true;
        finishData(true);
        input_.Clear();
        return true;
    }
    // Dot-terminated data are dot-stuffed on every line, whatever the line holds.
    if (!exact_ && input_.Size() > 0 && input_.Data()[0] == '.') input_.DropFront(1);
    normaliseLineEnd(0, piece_);
    if (tracing(2)) {
        // The line is shown with its own line end, so the closing quote stands on the next line.
        trace(2, "Got (" + std::to_string(readLength_) + "/" + std::to_string(input_.Size()) + "/" +
                     std::to_string(bytesRead_) + "/" + std::to_string(byteCount_) + "): '" +
                     std::string(input_.Data(), input_.Size()) + "'\n");
    }
    if (!box_.rawMode && !inContent_ && readLength_ > 3 && !piece_) unfold();
    return true;
}

void MimeParser::normaliseLineEnd(std::size_t from, bool piece) {
    if (box_.keepLineEnds || piece) return;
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
        // Exact-size data end at their count: what follows belongs to the protocol.
        if (exact_ && remaining() <= 0) break;
        char next = 0;
        const int peeked = box_.PeekByte(next);
        if (peeked > 0 && next != ' ' && next != '\t') break;
        while (peeked > 0 && (!exact_ || remaining() > 0)) {
            char c = 0;
            if (box_.PeekByte(c) <= 0 || (c != ' ' && c != '\t')) break;
            if (box_.Read(&c, 1) <= 0) break;
            ++bytesRead_;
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
        const std::size_t limit = std::min(lineLimit(), mime::kUnfoldedLineLimit);
        const int result = limit == 0 ? 0 : input_.Append(limit, complete);
        if (result <= 0) break;
        bytesRead_ += result;
        joined = true;
        if (tracing(2)) {
            trace(2, "Got2 len = (" + std::to_string(result) + "/" + std::to_string(bytesRead_) + "): '" +
                         std::string(input_.Data() + before, input_.Size() - before) + "'\n");
        }
        normaliseLineEnd(before, false);
    }
    if (joined && tracing(2)) {
        trace(2, "GOT (" + std::to_string(bytesRead_) + "): " + std::string(input_.Data(), input_.Size()));
    }
}

void MimeParser::processLine() {
    if (stop_) return;
    char* line = input_.Data();
    std::size_t length = input_.Size();
    if (length == 0) return;
    // Raw mode keeps header lines byte for byte; the header tests see tabs as blanks.
    std::string rawCopy;
    if (!inContent_) {
        if (box_.rawMode && std::memchr(line, '\t', length)) rawCopy.assign(line, length);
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
            if (!box_.rawMode) keep = 0;
        }
    } else if (!inContent_ && !topHeadersDone_ && messageHeader(view)) {
        // a message header: taken, not kept
    } else if (!inContent_) {
        if (!box_.rawMode) mimeHeader(view);
    } else {
        keep = contentLine(line, length);
    }
    if ((inContent_ || box_.rawMode) && keep > 0) {
        if (!rawCopy.empty()) {
            emit(rawCopy.data(), rawCopy.size());
        } else {
            emit(line, keep);
        }
    }
}

bool MimeParser::canKeep(std::size_t bytes) {
    if (overflow_) return false;
    if (stored_ + static_cast<std::int64_t>(bytes) > mime::kMaxMessageBytes) {
        overflow_ = true;
        return false;
    }
    stored_ += static_cast<std::int64_t>(bytes);
    return true;
}

void MimeParser::emit(const char* bytes, std::size_t length) {
    if (length == 0 || !canKeep(length)) return;
    target().append(bytes, length);
    if (openPart_ < 0) return;
    const char last = bytes[length - 1];
    partLineEnd_ = 0;
    if (last == '\n' && !softLineBreak_) {
        // Without keepLineEnds a whole line ends with the one "\n" normaliseLineEnd put there; a
        // lone "\n" after a piece that ended with CR completes a CRLF cut in two.
        const bool crlf = length >= 2 ? box_.keepLineEnds && bytes[length - 2] == '\r' : partEndsWithCr_;
        partLineEnd_ = crlf ? 2 : 1;
    }
    partEndsWithCr_ = piece_ && last == '\r';
}

void MimeParser::emitDecoded(std::string data) {
    if (data.empty() || !canKeep(data.size())) return;
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
    std::string& out = target();
    if (out.empty()) {
        out = std::move(data);
    } else {
        out += data;
    }
}

// The end of the data: by their count, by the "." line (endOfStream), or because the input
// ended. Whatever was received is kept: an open base64 or uuencoded block is decoded and an
// open part is recorded with the bytes it got.
void MimeParser::finishData(bool endOfStream) {
    if (base64_) {
        if (levels_.empty() && openPart_ < 0) {
            finishTopBlock();
        } else {
            flushBase64();
        }
    }
    if (uu_) finishUu();
    // No boundary line closes an open part here: it keeps every byte it got.
    std::string unused;
    closePart(unused, false);
    if (endOfStream && box_.extractParts && !sawMultipart_ && !looseType_.isNull()) wholeBodyAsPart();
    if (!endOfStream) {
        if (box_.retrieveMode != 1 && !levels_.empty()) {
            trace(2, "ZELKOR error: Unterminated multipart MIME attachment detected. Data is incomplete.\n");
            box_.incomplete_ = !headerOnly_;
        }
        levels_.clear();
        box_.keyStack_.Clear();
        box_.to_ = Str(to_);
        box_.cc_ = Str(cc_);
        box_.currentLength = static_cast<std::int64_t>(box_.bodyText_.size());
        if (tracing(1)) trace(1, "There are " + std::to_string(box_.parts_.size()) + " attachments.\n");
    }
}
