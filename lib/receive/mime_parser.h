// MimeParser: the single-pass MIME parser behind Mailbox::Parse. One object lives for one Parse
// call. It reads the message line by line from a LineSource (whose framing decides where the
// data end), takes the header fields, follows the multipart structure with a stack of boundary
// keys, decodes base64, quoted-printable and uuencoded content, and hands every kept byte once to
// its MessageSink: as body text, or with extraction as the bytes of the part being extracted.
//
// Its work is split by job: mime_parser.cpp (the line loop, the start and the end, the output),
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
#include "receive/line_source.h"
#include "receive/message_sink.h"
#include "receive/mime_line_input.h"

namespace mime {

// The settings of one Parse, as the mailbox's owner set them.
struct ParseSettings {
    std::int32_t verboseLevel = 0;
    bool extractParts = false;
    bool preferHtml = false;
    bool rawMode = false;
    bool decodeHeaders = false;
    bool keepLineEnds = false;
    std::int32_t retrieveMode = 0;  // 1: the data are a header only
    bool sizeExact = true;          // the byte count is the data's size, not an estimate
    // The data are base64 or quoted-printable content from the first byte (an IMAP part fetch).
    bool base64Preset = false;
    bool quotedPrintablePreset = false;
};

}  // namespace mime

class MimeParser {
public:
    // byteCount is the size of the data, or an estimate (sizeExact off); it only sizes buffers
    // and shows in traces: where the data end is the source's to say.
    MimeParser(const mime::ParseSettings& settings, mime::LineSource& lines, mime::MessageSink& sink,
               std::int64_t byteCount);
    MimeParser(const MimeParser&) = delete;
    MimeParser& operator=(const MimeParser&) = delete;

    // 1 when the data ended normally, 0 when the input ended early or the message was too large
    // to keep.
    int Run(int inContent);

    // The data ended normally, but inside a multipart whose closing boundary never came.
    bool Incomplete() const noexcept { return incomplete_; }
    // Bytes of body text handed out, as the sink holds them at the end.
    std::int64_t BodyLength() const noexcept { return bodyLength_; }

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
    std::int64_t bytesRead() const noexcept { return lines_.Consumed(); }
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
    // The name of an RFC 2231 parameter (starred or numbered) of the header value.
    void takeExtendedName(std::string_view value, std::string_view parameter, const char* label);
    void keepName(std::string_view decoded);
    Str headerText(std::string_view value) const;

    // Content (mime_content.cpp).
    std::size_t contentLine(char* line, std::size_t length);
    std::size_t base64Line(std::string_view line);
    std::size_t uuLine(const char* line, std::size_t length);
    std::size_t plainLine(std::string_view line);
    int matchBoundary(std::string_view line, bool& closing) const noexcept;
    void boundary(int level, bool closing, bool afterBase64);
    bool dropsAlternative(bool closing) const;
    void nextPart(bool closing);
    void openPart(Str name, Str contentType, bool topBlock);
    bool closePart(std::string& traceLine, bool atBoundary, mime::PartEnd end);
    void startBase64();
    std::size_t flushBase64();
    void finishTopBlock();
    void finishUu();
    void wholeBodyAsPart();

    // Output (mime_parser.cpp).
    void beginPart();
    bool streaming() const noexcept { return partOpen_ && partStreamed_; }
    bool canKeep(std::size_t bytes);
    bool canKeepDecoded();
    void emit(const char* bytes, std::size_t length);
    void emitDecoded(std::string_view data);
    void partOut(const char* bytes, std::size_t length);
    void flushTail();
    void passDecoded();

    // Traces, shown when the verbose level is above the given level.
    bool tracing(int above) const noexcept { return settings_.verboseLevel > above; }
    void trace(int above, std::string_view text) const;

    const mime::ParseSettings settings_;
    mime::LineSource& lines_;
    mime::MessageSink& sink_;
    mime::LineInput input_;
    std::int64_t byteCount_ = 0;
    bool stayInContent_ = false;  // a header-only retrieval without extraction: boundaries stay in content
    bool endedEarly_ = false;
    bool incomplete_ = false;
    bool overflow_ = false;  // more than kMaxMessageBytes held: the rest is read, not kept
    std::int64_t stored_ = 0;  // bytes held in memory: body text, held parts, decoder output
    std::int64_t bodyLength_ = 0;

    // The current line: its length as read (framing bytes included) and whether it came cut from
    // a longer line.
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
    MemorySink decoded_;                     // what base64_ has decoded and not yet handed out
    std::int64_t blockDecoded_ = 0;          // bytes of the current base64 block handed out already
    bool quotedPrintable_ = false;
    std::unique_ptr<Uudecoder> uu_;  // set inside a uuencoded block
    Str uuName_;

    // Extraction. Parts recorded so far (the open one included), and the open part: its name and
    // type as it will keep them, whether the sink knows it yet (it learns of a part with its
    // first byte or at its end, when its headers are all read) and whether it streams.
    std::size_t partCount_ = 0;
    bool partOpen_ = false;
    bool topBlock_ = false;  // the open part is a base64 body of a message that is not multipart
    bool partBegun_ = false;
    bool partStreamed_ = false;
    Str partName_;
    Str partType_;
    std::int64_t partLength_ = 0;  // bytes handed to the sink for the open part
    // The line end (0, 1 or 2 bytes) of the text line the open part's data end with: when a
    // boundary line closes the part, that line end belongs to the boundary (RFC 2046), not to
    // the part, so it is held back (in tail_) until more data follow. Decoded base64 or
    // uuencoded data end with no such line end.
    std::size_t partLineEnd_ = 0;
    bool partEndsWithCr_ = false;  // the data end with a piece of a long line whose last byte is CR
    char tail_[2] = {0, 0};
    std::size_t tailLength_ = 0;
    bool softLineBreak_ = false;  // the current quoted-printable line ends with "=": no line end
    // The type and name of the message's own header block, for a top-level block or the whole
    // body as one part.
    Str looseType_;
    Str looseName_;

    // To and Cc grow header by header; gathered here and handed out once.
    std::string to_;
    std::string cc_;
    MessagePriority priority_ = MessagePriority::None;
};
