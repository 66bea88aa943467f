// Content lines of the MIME parser: part boundaries (with the key stack), base64,
// quoted-printable and uuencoded content, part extraction and the alternative rule.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "receive/mime_limits.h"
#include "receive/mime_parser.h"
#include "receive/mime_text.h"

using ascii::isDigit;

std::size_t MimeParser::contentLine(char* line, std::size_t length) {
    if (box_.rawMode) return length;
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
            trace(1, "here's no data! " + std::to_string(bytesRead_) + " " + std::to_string(byteCount_) + "\n");
        }
        return 0;
    }
    if (line.size() > 2) {
        base64_->Write(line.data(), line.size());
        if (!canKeepDecoded()) return 0;
        if (levels_.empty() && exact_ && bytesRead_ >= byteCount_) {
            trace(1, "End BASE64 body\n");
            finishTopBlock();
        }
        return 0;
    }
    trace(1, "End BASE64 part (2)\n");
    finishTopBlock();
    return 0;
}

// Decoded data waiting in decoded_ count against the message limit too.
bool MimeParser::canKeepDecoded() {
    if (overflow_ || stored_ + static_cast<std::int64_t>(decoded_.Size()) > mime::kMaxMessageBytes) {
        overflow_ = true;
        decoded_.Clear();
        return false;
    }
    return true;
}

std::size_t MimeParser::uuLine(const char* line, std::size_t length) {
    const std::size_t endLimit = box_.keepLineEnds ? 5 : 4;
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
        closePart(traceLine, true);
        while (static_cast<std::size_t>(level) + 1 < levels_.size()) levels_.pop_back();
        if (tracing(1)) traceLine += ", New key = '" + levels_.back().key + "'";
    }
    const bool closed = closePart(traceLine, true);
    // The alternative rule: keep the HTML or the plain-text alternative, as preferHtml asks.
    if (closed && levels_.back().alternative && box_.extractParts) {
        const MessagePart& part = box_.parts_.back();
        const std::string_view type = part.contentType.isNull() ? "text/plain" : part.contentType.view();
        bool drop = false;
        if (!closing && box_.preferHtml && ascii::startsWithNoCase(type, "text/plain")) {
            traceLine += ", drop plain part";
            drop = true;
        } else if (closing && !box_.preferHtml && ascii::startsWithNoCase(type, "text/html")) {
            traceLine += ", drop HTML part";
            drop = true;
        }
        if (drop) {
            stored_ -= static_cast<std::int64_t>(part.data.size());
            box_.parts_.pop_back();
        }
    }
    if (tracing(1) && !traceLine.empty()) trace(1, traceLine + "\n");
    nextPart(closing);
    quotedPrintable_ = false;
    skip_ = false;
}

void MimeParser::nextPart(bool closing) {
    if (closing) {
        trace(1, "End multi-part\n");
        levels_.pop_back();
        if (tracing(1)) trace(1, "New key = '" + (levels_.empty() ? std::string() : levels_.back().key) + "'\n");
    } else {
        trace(1, "Begin part\n");
        if (box_.extractParts) openPart();
    }
    if (box_.retrieveMode != 1) inContent_ = false;
    namePending_ = true;
}

void MimeParser::openPart() {
    if (box_.parts_.size() >= mime::kMaxParts) return;  // further parts stay in the body text
    box_.parts_.emplace_back();
    openPart_ = static_cast<int>(box_.parts_.size() - 1);
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
}

// Ends the open part. When a boundary line closes it (atBoundary), the line end of the text line
// its data end with belongs to that boundary and leaves the part; data that end without a
// boundary keep every byte.
bool MimeParser::closePart(std::string& traceLine, bool atBoundary) {
    if (openPart_ < 0) return false;
    std::string& data = box_.parts_[static_cast<std::size_t>(openPart_)].data;
    if (atBoundary && partLineEnd_ != 0 && data.size() >= partLineEnd_) {
        data.resize(data.size() - partLineEnd_);
        stored_ -= static_cast<std::int64_t>(partLineEnd_);
    }
    partLineEnd_ = 0;
    partEndsWithCr_ = false;
    const std::size_t length = data.size();
    if (tracing(1)) traceLine += ", len = " + std::to_string(length);
    openPart_ = -1;
    return true;
}

void MimeParser::startBase64() {
    if (base64_) flushBase64();
    base64_ = std::make_unique<Base64Decoder>(decoded_);
}

// Ends the decoding of the current base64 content and writes what it gave where the content
// goes (the open part or the body text). The length written.
std::size_t MimeParser::flushBase64() {
    base64_->Finish();
    const std::size_t length = decoded_.Size();
    if (tracing(1)) trace(1, " here0 len = " + std::to_string(length) + "\n");
    emitDecoded(decoded_.Take());
    return length;
}

// A base64 body of a message that is not multipart ends: with extraction it becomes a part of
// its own, named and typed by the message's header.
void MimeParser::finishTopBlock() {
    base64_->Finish();
    if (tracing(1)) trace(1, " here0 len = " + std::to_string(decoded_.Size()) + "\n");
    if (box_.extractParts && box_.parts_.size() < mime::kMaxParts) {
        std::string data = decoded_.Take();
        if (canKeep(data.size())) addPart(std::move(data), looseName_, looseType_);
        looseName_ = Str();
        looseType_ = Str();
    } else {
        emitDecoded(decoded_.Take());
    }
    base64_.reset();
    if (box_.retrieveMode != 1) inContent_ = false;
    namePending_ = true;
}

// The end of a uuencoded block. With extraction, a block inside a part joins that part (and
// names it when it has no name); any other block becomes a part of its own.
void MimeParser::finishUu() {
    std::string data = uu_->Memory().Take();
    if (tracing(1)) trace(1, "end UUdecode data: (" + std::to_string(data.size()) + ")\n");
    uu_.reset();
    if (!box_.extractParts) {
        emitDecoded(std::move(data));
        return;
    }
    if (openPart_ >= 0) {
        MessagePart& part = box_.parts_[static_cast<std::size_t>(openPart_)];
        if (part.name.empty()) part.name = uuName_;
        emitDecoded(std::move(data));
        return;
    }
    if (box_.parts_.size() < mime::kMaxParts && canKeep(data.size())) {
        addPart(std::move(data), uuName_, Str("application/octet-stream"));
    } else {
        emitDecoded(std::move(data));
    }
}

// Dot-terminated data of a message that is not multipart, with extraction: the whole body
// becomes one part, typed and named by the message's header.
void MimeParser::wholeBodyAsPart() {
    if (tracing(1)) trace(1, "end attachment data: (" + std::to_string(box_.bodyText_.size()) + ")\n");
    if (box_.parts_.size() >= mime::kMaxParts) return;
    addPart(std::move(box_.bodyText_), looseName_, looseType_);
    box_.bodyText_ = std::string();
    looseName_ = Str();
    looseType_ = Str();
}

void MimeParser::addPart(std::string data, Str name, Str contentType) {
    box_.parts_.push_back(MessagePart{std::move(data), std::move(name), std::move(contentType)});
}
