// MimeParser: the single-pass MIME parser behind Mailbox::Parse. One object lives for one Parse
// call. It reads the message line by line through the mailbox's input operations, takes the
// header fields, follows the multipart structure with a stack of boundary keys, decodes base64,
// quoted-printable and uuencoded content, and writes every kept byte once: into the body text,
// or with extractParts into the part being extracted.
//
// Its work is split by job: mime_parser.cpp (the line loop, the start and the end),
// mime_headers.cpp (message and MIME headers), mime_content.cpp (boundaries, decoding, parts).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "codec/uuencode.h"
#include "receive/mailbox.h"
#include "receive/mime_line_input.h"

class MimeParser {
public:
    explicit MimeParser(Mailbox& box);
    MimeParser(const MimeParser&) = delete;
    MimeParser& operator=(const MimeParser&) = delete;

    // 1 when the data ended normally, 0 when the input ended early or the message was too large
    // to keep.
    int Run(std::int64_t byteCount, int inContent);

private:
    // One multipart level: its key ("--" boundary "--") and whether it is an alternative.
    struct Level {
        std::string key;
        bool alternative = false;
    };

    // The line loop (mime_parser.cpp).
    bool readNextLine();
    void normaliseLineEnd(std::size_t from, bool piece);
    void unfold();
    std::size_t lineLimit() const noexcept;
    std::int64_t remaining() const noexcept { return byteCount_ - bytesRead_; }
    bool isTerminator(std::string_view line) const noexcept;
    void processLine();
    void finishData(bool endOfStream);

    // Headers (mime_headers.cpp).
    bool messageHeader(std::string_view line);
    void mimeHeader(std::string_view line);
    void newBoundary(std::string_view line, bool alternative);
    void contentTypeHeader(std::string_view line);
    void dispositionHeader(std::string_view line);
    void transferEncodingHeader(std::string_view line);
    void takeName(std::string_view value, const char* label);
    Str headerText(std::string_view value) const;

    // Content (mime_content.cpp).
    std::size_t contentLine(char* line, std::size_t length);
    std::size_t base64Line(std::string_view line);
    std::size_t uuLine(const char* line, std::size_t length);
    std::size_t plainLine(std::string_view line);
    int matchBoundary(std::string_view line, bool& closing) const noexcept;
    void boundary(int level, bool closing, bool afterBase64);
    void nextPart(bool closing);
    void openPart();
    bool closePart(std::string& traceLine, bool atBoundary);
    void startBase64();
    std::size_t flushBase64();
    void finishTopBlock();
    void finishUu();
    void wholeBodyAsPart();
    void addPart(std::string data, Str name, Str contentType);

    // Output.
    std::string& target() noexcept { return openPart_ >= 0 ? box_.parts_[static_cast<std::size_t>(openPart_)].data : box_.bodyText_; }
    bool canKeep(std::size_t bytes);
    bool canKeepDecoded();
    void emit(const char* bytes, std::size_t length);
    void emitDecoded(std::string data);

    // Traces, shown when the verbose level is above the given level.
    bool tracing(int above) const noexcept { return box_.verboseLevel > above; }
    void trace(int above, std::string_view text) const;

    Mailbox& box_;
    mime::LineInput input_;
    std::int64_t byteCount_ = 0;
    std::int64_t bytesRead_ = 0;
    bool exact_ = true;
    bool headerOnly_ = false;  // the caller asked for the header only
    bool endedEarly_ = false;
    bool stop_ = false;
    bool overflow_ = false;  // more than kMaxMessageBytes: the rest is read, not kept
    std::int64_t stored_ = 0;

    // The current line: its length as read and whether it came cut from a longer line.
    std::size_t readLength_ = 0;
    bool piece_ = false;

    // The state of the line machine.
    bool inContent_ = false;
    bool topHeadersDone_ = false;
    bool skip_ = false;
    bool namePending_ = true;
    bool sawMultipart_ = false;
    std::vector<Level> levels_;  // innermost last; empty: no boundary key
    std::unique_ptr<Base64Decoder> base64_;  // set while base64 content is read
    MemorySink decoded_;                     // what base64_ has decoded so far
    bool quotedPrintable_ = false;
    std::unique_ptr<Uudecoder> uu_;  // set inside a uuencoded block
    Str uuName_;

    // Extraction: the part being filled (an index into parts_, or -1), and the type and name of
    // the message's own header block, for a top-level block or the whole body as one part.
    int openPart_ = -1;
    // The length (0, 1 or 2) of the line end of the text line the open part's data end with: when
    // a boundary line closes the part, that line end belongs to the boundary (RFC 2046), not to
    // the part. Decoded base64 or uuencoded data end with no such line end.
    std::size_t partLineEnd_ = 0;
    bool partEndsWithCr_ = false;  // the data end with a piece of a long line whose last byte is CR
    bool softLineBreak_ = false;   // the current quoted-printable line ends with "=": no line end
    Str looseType_;
    Str looseName_;

    // To and Cc grow header by header; gathered here and stored once.
    std::string to_;
    std::string cc_;
};
