// Content lines of the MIME parser: part boundaries (with the key stack), base64,
// quoted-printable and uuencoded content, part extraction and the alternative rule.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "receive/mime_limits.h"
#include "receive/mime_parser.h"
#include "receive/mime_text.h"

namespace {

// Decoded base64 is handed on in blocks of this size (and at the end of its block), so that a
// large attachment is never held whole on its way to the sink.
constexpr std::size_t kDecodedBlock = kCodecBlockSize;

using ascii::isBlankOrLineEnd;
using ascii::isDigit;

}  // namespace

std::size_t MimeParser::contentLine(char* line, std::size_t length) {
    if (settings_.rawMode) return length;
    const std::string_view view(line, length);
    if (base64_) return base64Line(view);
    bool closing = false;
    const int level = matchBoundary(view, closing);
    if (level >= 0) {
        boundary(level, closing, false);
        return 0;
    }
    if (quotedPrintable_) {
        std::string_view body = view;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        softLineBreak_ = body.size() < view.size() && !body.empty() && body.back() == '=';
        return mime::decodeQuotedPrintableLine(line, length);
    }
    softLineBreak_ = false;
    if (uu_) return uuLine(line, length);
    return plainLine(view);
}

// The level whose boundary the line is ("--" boundary), innermost first, or -1. An outer
// boundary also ends the levels inside it, so an inner multipart that never closes does not
// swallow the rest of the message.
int MimeParser::matchBoundary(std::string_view line, bool& closing) const noexcept {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return -1;
    for (std::size_t i = levels_.size(); i-- > 0;) {
        const std::string& key = levels_[i].key;
        const std::string_view open(key.data(), key.size() - 2);
        if (line.substr(0, open.size()) == open) {
            closing = line.substr(0, key.size()) == key;
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t MimeParser::base64Line(std::string_view line) {
    bool closing = false;
    const int level = matchBoundary(line, closing);
    if (level >= 0) {
        trace(1, "End BASE64 part (1)\n");
        flushBase64();
        base64_.reset();
        boundary(level, closing, true);
        return 0;
    }
    if (!levels_.empty() && line.size() <= 2) {
        if (tracing(1)) {
            trace(1, "here's no data! " + std::to_string(bytesRead()) + " " + std::to_string(byteCount_) + "\n");
        }
        return 0;
    }
    if (line.size() > 2) {
        // A base64 body of a message that is not multipart is a part of its own: it opens here,
        // so that its data can stream like any other part's.
        if (levels_.empty() && !partOpen_ && settings_.extractParts && partCount_ < mime::kMaxParts) {
            openPart(looseName_, looseType_, true);
            looseName_ = Str();
            looseType_ = Str();
        }
        beginPart();
        base64_->Write(line.data(), line.size());
        if (!streaming() && !canKeepDecoded()) return 0;
        if (decoded_.Size() >= kDecodedBlock) passDecoded();
        if (levels_.empty() && lines_.AtEnd()) {
            trace(1, "End BASE64 body\n");
            finishTopBlock();
        }
        return 0;
    }
    trace(1, "End BASE64 part (2)\n");
    finishTopBlock();
    return 0;
}

// Decoded data waiting in decoded_ count against the message limit too, unless they stream.
bool MimeParser::canKeepDecoded() {
    if (overflow_ || stored_ + static_cast<std::int64_t>(decoded_.Size()) > mime::kMaxMessageBytes) {
        overflow_ = true;
        decoded_.Clear();
        return false;
    }
    return true;
}

std::size_t MimeParser::uuLine(const char* line, std::size_t length) {
    const std::size_t endLimit = settings_.keepLineEnds ? 5 : 4;
    if (length >= 3 && length <= endLimit && std::memcmp(line, "end", 3) == 0) {
        finishUu();
        return 0;
    }
    if (line[0] == '`') {
        if (length > 2) uu_->DecodeLine(line, static_cast<long>(length - 1));
        return 0;
    }
    if (length > 2) {
        uu_->DecodeLine(line, static_cast<long>(length - 1));
        if (overflow_ || stored_ + static_cast<std::int64_t>(uu_->Count()) > mime::kMaxMessageBytes) {
            overflow_ = true;
            uu_->Memory().Clear();
        }
        return 0;
    }
    return length;
}

std::size_t MimeParser::plainLine(std::string_view line) {
    if (!topHeadersDone_) return line.size();
    if (ascii::startsWithNoCase(line, "filetime ") && line.size() >= 12 && isDigit(line[9]) && isDigit(line[10]) &&
        isDigit(line[11])) {
        return 0;
    }
    if (ascii::startsWithNoCase(line, "begin ") && line.size() >= 11 && isDigit(line[6]) && isDigit(line[7]) &&
        isDigit(line[8]) && ascii::isBlank(line[9]) && !ascii::isBlankOrLineEnd(line[10])) {
        // "begin <mode> <name>": the name runs to a blank or the line end.
        std::string_view rest = line.substr(10);
        const std::string_view name = mime::untilAny(rest, " \r\n", mime::kUuNameLimit);
        if (tracing(1)) trace(1, "Begin UUdecode: (" + std::string(name) + ") " + std::string(line));
        uuName_ = mime::cleanFileName(name);
        uu_ = std::make_unique<Uudecoder>(line, static_cast<std::size_t>(std::min<std::int64_t>(byteCount_, 1 << 20)));
        return 0;
    }
    return line.size();
}

void MimeParser::boundary(int level, bool closing, bool afterBase64) {
    std::string traceLine = afterBase64 ? "" : "End part";
    // An outer boundary ends the parts and levels inside it first.
    if (static_cast<std::size_t>(level) + 1 < levels_.size()) {
        closePart(traceLine, true, mime::PartEnd::Whole);
        while (static_cast<std::size_t>(level) + 1 < levels_.size()) levels_.pop_back();
        if (tracing(1)) traceLine += ", New key = '" + levels_.back().key + "'";
    }
    const bool drop = dropsAlternative(closing);
    const bool closed = closePart(traceLine, true, drop ? mime::PartEnd::Dropped : mime::PartEnd::Whole);
    if (closed && drop) traceLine += closing ? ", drop HTML part" : ", drop plain part";
    if (tracing(1) && !traceLine.empty()) trace(1, traceLine + "\n");
    nextPart(closing);
    quotedPrintable_ = false;
    skip_ = false;
}

// The alternative rule: keep the HTML or the plain-text alternative, as preferHtml asks. The
// open part is dropped when the boundary that ends it says it is the one not wanted.
bool MimeParser::dropsAlternative(bool closing) const {
    if (!partOpen_ || !levels_.back().alternative || !settings_.extractParts) return false;
    const std::string_view type = partType_.isNull() ? "text/plain" : partType_.view();
    if (!closing) return settings_.preferHtml && ascii::startsWithNoCase(type, "text/plain");
    return !settings_.preferHtml && ascii::startsWithNoCase(type, "text/html");
}

void MimeParser::nextPart(bool closing) {
    if (closing) {
        trace(1, "End multi-part\n");
        levels_.pop_back();
        if (tracing(1)) trace(1, "New key = '" + (levels_.empty() ? std::string() : levels_.back().key) + "'\n");
    } else {
        trace(1, "Begin part\n");
        if (settings_.extractParts) openPart(Str(), Str(), false);
    }
    if (!stayInContent_) inContent_ = false;
    namePending_ = true;
}

void MimeParser::openPart(Str name, Str contentType, bool topBlock) {
    if (partCount_ >= mime::kMaxParts) return;  // further parts stay in the body text
    ++partCount_;
    partOpen_ = true;
    topBlock_ = topBlock;
    partBegun_ = false;
    partStreamed_ = false;
    partName_ = std::move(name);
    partType_ = std::move(contentType);
    partLength_ = 0;
    tailLength_ = 0;
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
}

// Ends the open part. When a boundary line closes it (atBoundary), the line end of the text line
// its data end with belongs to that boundary and leaves the part; data that end without a
// boundary keep every byte. A dropped part leaves the part list.
bool MimeParser::closePart(std::string& traceLine, bool atBoundary, mime::PartEnd end) {
    if (!partOpen_) return false;
    std::size_t kept = tailLength_;
    if (atBoundary && partLineEnd_ != 0 && tailLength_ >= partLineEnd_) {
        kept = tailLength_ - partLineEnd_;
        if (!partStreamed_) stored_ -= static_cast<std::int64_t>(partLineEnd_);
    }
    if (kept != 0) partOut(tail_, kept);
    tailLength_ = 0;
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
    if (tracing(1)) traceLine += ", len = " + std::to_string(partLength_);
    if (end == mime::PartEnd::Dropped) {
        if (!partStreamed_) stored_ -= partLength_;
        if (partBegun_) sink_.PartEnds(end);
        --partCount_;
    } else {
        beginPart();
        sink_.PartEnds(end);
    }
    partOpen_ = false;
    topBlock_ = false;
    partBegun_ = false;
    partStreamed_ = false;
    partName_ = Str();
    partType_ = Str();
    partLength_ = 0;
    return true;
}

void MimeParser::startBase64() {
    if (base64_) flushBase64();
    base64_ = std::make_unique<Base64Decoder>(decoded_);
    blockDecoded_ = 0;
}

// Ends the decoding of the current base64 content and hands what it gave to where the content
// goes (the open part or the body text). The length of the whole block.
std::size_t MimeParser::flushBase64() {
    base64_->Finish();
    const std::size_t length = static_cast<std::size_t>(blockDecoded_) + decoded_.Size();
    if (tracing(1)) trace(1, " here0 len = " + std::to_string(length) + "\n");
    passDecoded();
    blockDecoded_ = 0;
    return length;
}

// A base64 body of a message that is not multipart ends: with extraction it is a part of its
// own, named and typed by the message's header (kept whole or not at all while it is held).
void MimeParser::finishTopBlock() {
    base64_->Finish();
    if (tracing(1)) trace(1, " here0 len = " + std::to_string(blockDecoded_ + static_cast<std::int64_t>(decoded_.Size())) + "\n");
    if (!partOpen_ && settings_.extractParts && partCount_ < mime::kMaxParts) {
        openPart(looseName_, looseType_, true);
        looseName_ = Str();
        looseType_ = Str();
    }
    passDecoded();
    if (partOpen_ && topBlock_) {
        std::string unused;
        closePart(unused, false, overflow_ && !partStreamed_ ? mime::PartEnd::Dropped : mime::PartEnd::Whole);
    }
    base64_.reset();
    blockDecoded_ = 0;
    if (!stayInContent_) inContent_ = false;
    namePending_ = true;
}

// The end of a uuencoded block. With extraction, a block inside a part joins that part (and
// names it when it has no name); any other block becomes a part of its own.
void MimeParser::finishUu() {
    const std::string data = uu_->Memory().Take();
    if (tracing(1)) trace(1, "end UUdecode data: (" + std::to_string(data.size()) + ")\n");
    uu_.reset();
    if (!settings_.extractParts) {
        emitDecoded(data);
        return;
    }
    if (partOpen_) {
        if (partName_.empty()) {
            partName_ = uuName_;
            if (partBegun_) {
                const bool held = !partStreamed_;
                partStreamed_ = sink_.PartNamed(uuName_);
                if (held && partStreamed_) stored_ -= partLength_;  // what it held has gone to the stream
            }
        }
        emitDecoded(data);
        return;
    }
    if (partCount_ >= mime::kMaxParts) {
        emitDecoded(data);
        return;
    }
    openPart(uuName_, Str("application/octet-stream"), false);
    beginPart();
    std::string unused;
    if (partStreamed_ || canKeep(data.size())) {
        if (!data.empty()) partOut(data.data(), data.size());
        closePart(unused, false, mime::PartEnd::Whole);
    } else {
        closePart(unused, false, mime::PartEnd::Dropped);
    }
}

// Dot-terminated data of a message that is not multipart, with extraction: the whole body
// becomes one part, typed and named by the message's header.
void MimeParser::wholeBodyAsPart() {
    if (tracing(1)) trace(1, "end attachment data: (" + std::to_string(bodyLength_) + ")\n");
    if (partCount_ >= mime::kMaxParts) return;
    ++partCount_;
    sink_.BodyBecomesPart(looseName_, looseType_);
    bodyLength_ = 0;
    looseName_ = Str();
    looseType_ = Str();
}
