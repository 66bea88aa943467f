// The MIME body writer of Sender: the multipart structure with its boundaries, the text parts,
// and one part per file, read and encoded block by block so that no file is ever held whole.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/one_line.h"
#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "codec/header_text.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "net/idn.h"
#include "platform/binary_file.h"
#include "send/content_types.h"
#include "send/sender.h"

namespace {

// File blocks are at least this big whatever the command-buffer size: fewer, larger sends. The
// bytes on the wire do not depend on the block size.
constexpr std::size_t kMinFileBlock = 64 * 1024;
// ... and at most this big, so that a huge buffer-size option cannot blow up memory.
constexpr std::size_t kMaxFileBlock = 1024 * 1024;

// Base64 lines of message parts.
constexpr int kBase64LineLength = 72;

// A file name inside a quoted header parameter: '"' and '\' escaped, line ends made blanks.
std::string quotedParameter(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return oneLine(out);
}

// A sink that hands the encoder's output straight to a function (the wire filter).
class ForwardingSink : public ByteSink {
public:
    explicit ForwardingSink(std::function<void(const char*, std::size_t)> forward)
        : forward_(std::move(forward)) {}
    void Write(const char* bytes, std::size_t length) override { forward_(bytes, length); }

private:
    std::function<void(const char*, std::size_t)> forward_;
};

}  // namespace

std::size_t Sender::FileBlockSize() const {
    return std::clamp(static_cast<std::size_t>(commandBufferSize_), kMinFileBlock, kMaxFileBlock);
}

// "NEXT_PART_<seconds>_<milliseconds since start>_<random>". The random part comes from the
// Sender's own generator, seeded from the system's, so that two runs in the same second (or two
// parts in the same millisecond) do not share a boundary.
std::string Sender::NewBoundary() {
    const long seconds = static_cast<long>(std::time(nullptr));
    const long milliseconds =
        static_cast<long>(static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC);
    return "NEXT_PART_" + std::to_string(seconds) + "_" + std::to_string(milliseconds) + "_" +
           std::to_string(boundaryRandom_());
}

void Sender::AddFileSizesToTotal() {
    for (const Str& path : attachments) expectedTotal += fileSize(path.view()).value_or(0);
    for (const Str& path : relatedFiles) expectedTotal += fileSize(path.view()).value_or(0);
}

void Sender::SendMultipartHeader(std::string_view kind, std::string_view boundary) {
    SendHeaderLine("Content-Type: multipart/" + std::string(kind) + "; boundary=\"" + std::string(boundary) + "\"\r\n");
    SendContent("\r\n");
}

void Sender::SendDelimiter(std::string_view boundary) { SendContent("\r\n--" + std::string(boundary) + "\r\n"); }

void Sender::SendCloseDelimiter(std::string_view boundary) { SendContent("\r\n--" + std::string(boundary) + "--\r\n"); }

int Sender::WriteMimeBody(const char* body, std::uint32_t bodyLength) {
    AddFileSizesToTotal();
    const std::string outer = NewBoundary();
    const std::string alternativeBoundary = NewBoundary();
    const std::string relatedBoundary = NewBoundary();

    const bool withAlternative = html && alternative;
    const bool hasRelated = !relatedFiles.empty();
    // With both an alternative and attachments, the alternative is a part of the mixed whole.
    const bool nested = withAlternative && !attachments.empty();
    if (nested) {
        SendMultipartHeader("mixed", outer);
        SendDelimiter(outer);
        SendMultipartHeader("alternative", alternativeBoundary);
    } else {
        SendMultipartHeader(withAlternative ? "alternative" : hasRelated ? "related" : "mixed", outer);
    }
    const std::string& textBoundary = nested ? alternativeBoundary : outer;

    // An HTML body with an alternative needs both text parts for a valid structure, so a missing
    // body is taken as an empty one there.
    if (body == nullptr && withAlternative) {
        body = "";
        bodyLength = 0;
    }
    if (body != nullptr) {
        if (withAlternative) WritePlainAlternative(textBoundary, body, bodyLength);
        SendDelimiter(textBoundary);
        if (withAlternative && hasRelated) {
            // The HTML text and the files it shows belong together inside the alternative.
            SendMultipartHeader("related", relatedBoundary);
            SendDelimiter(relatedBoundary);
        }
        WriteBodyTextPart(body, bodyLength);
    }
    if (hasRelated) WriteRelatedFileParts(withAlternative ? relatedBoundary : outer, withAlternative);
    if (nested) {
        SendCloseDelimiter(alternativeBoundary);
        SendContent("\r\n");
    }
    for (const Str& path : attachments) WriteFilePart(outer, path, nullptr);
    SendContent("\r\n--" + outer + "--");
    ReportProgress();
    return 1;
}

void Sender::WritePlainAlternative(std::string_view boundary, const char* html, std::uint32_t htmlLength) {
    SendDelimiter(boundary);
    SendTextType("text/plain");
    SendTransferEncoding(TextEncoding(quotedPrintable != 0));
    SendContent("\r\n");
    Str text = alternativeText.empty() ? HtmlToText(html, htmlLength) : alternativeText;
    if (quotedPrintable) {
        int column = 1;
        text = QuotedPrintable(text.text(), text.length(), column, false);
    }
    expectedTotal += text.length();
    SendBodyPieces(text.text(), text.length());
    SendContent("\r\n");
}

void Sender::WriteBodyTextPart(const char* body, std::uint32_t bodyLength) {
    SendTextType(BodyType());
    SendTransferEncoding(TextEncoding(quotedPrintable != 0));
    SendContent("\r\n");
    if (quotedPrintable) {
        int column = 1;
        const Str encoded = QuotedPrintable(body, bodyLength, column, false);
        expectedTotal += encoded.length() - bodyLength;
        SendBodyPieces(encoded.text(), encoded.length());
    } else {
        const void* nul = std::memchr(body, '\0', bodyLength);
        const std::size_t length =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - body) : bodyLength;
        SendBodyPieces(body, length);
    }
    ReportProgress();
    SendContent("\r\n");
}

void Sender::WriteRelatedFileParts(std::string_view boundary, bool closeBoundary) {
    auto name = relatedNames.begin();
    for (const Str& path : relatedFiles) {
        const Str fileName = name != relatedNames.end() ? *name++ : Str("");
        WriteFilePart(boundary, path, &fileName);
    }
    if (closeBoundary) SendCloseDelimiter(boundary);
    SendContent("\r\n");
}

int Sender::WriteFilePart(std::string_view boundary, const Str& path, const Str* name) {
    BinaryFile file(path.view());
    if (!file.isOpen()) return 1;  // left out without a message

    const Str fileName = path.fileName();
    const std::string shownName = quotedParameter(fileName.view());
    const FilePartType type = contentTypeForFile(fileName.view(), textAttachments, binaryAttachments);

    // A name that is not ASCII goes in both forms readers know: a name= of encoded words (older
    // readers) and an RFC 2231 filename*= (the standard one). File names are UTF-8 here; a name
    // that is not takes the message's charset.
    const bool plainName = isAsciiText(fileName.view());
    const std::string nameCharset = isUtf8Text(fileName.view()) ? std::string("UTF-8") : charset.str();
    const std::string typeStart = std::string("Content-Type: ") + type.type + "; name=\"";
    const std::string typeName =
        plainName ? shownName : EncodeQuotedParameterWords(oneLine(fileName.view()), nameCharset, typeStart.size());

    SendDelimiter(boundary);
    SendHeaderLine(typeStart + typeName + "\"" + (type.binary ? "; type=Binary" : "") + "\r\n");
    const bool asText = !type.binary && std::strncmp(type.type, "text/", 5) == 0;
    const bool quotedPrintableText = asText && quotedPrintable && !uuencode;
    if (asText) {
        SendTransferEncoding(TextEncoding(quotedPrintableText));
    } else {
        SendTransferEncoding(uuencode ? "X-UUencode" : "base64");
    }
    if (name != nullptr && !name->empty()) {
        // A related file's name is a Content-ID ("cid:" as the HTML refers to it) or a location.
        constexpr std::string_view kCidScheme = "cid:";
        const std::string_view given = name->view();
        if (ascii::startsWithNoCase(given, kCidScheme)) {
            SendHeaderLine("Content-ID: <" + oneLine(given.substr(kCidScheme.size())) + ">\r\n");
        } else {
            SendHeaderLine("Content-Location: " + oneLine(given) + "\r\n");
        }
    }
    const bool shownInline = inlineAttachments || name != nullptr;
    const std::string disposition = std::string("Content-Disposition: ") + (shownInline ? "inline" : "attachment");
    if (plainName) {
        SendHeaderLine(disposition + "; filename=\"" + shownName + "\"\r\n");
    } else {
        SendHeaderLine(disposition +
                       EncodeExtendedParameter("filename", oneLine(fileName.view()), nameCharset, disposition.size()) +
                       "\r\n");
    }
    SendContent("\r\n");

    if (asText) {
        SendFileAsText(file, quotedPrintableText);
    } else if (uuencode) {
        SendFileUuencoded(file, path);
    } else {
        SendFileBase64(file);
    }
    return 1;
}

void Sender::SendFileAsText(BinaryFile& file, bool quotedPrintableText) {
    const std::size_t blockSize = FileBlockSize();
    // One byte more: a blank held back from the end of the previous block.
    std::vector<char> block(blockSize + 1);
    int column = 1;  // one counter for the whole file
    std::size_t held = 0;
    for (;;) {
        const long got = file.read(block.data() + held, blockSize);
        const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
        const bool atEnd = read < blockSize;  // also on a read error: what was read goes out
        progressBytes += read;
        std::size_t have = held + read;
        held = 0;
        if (quotedPrintableText) {
            // A blank or tab is encoded when a line end follows it, which the next block may
            // hold: keep it back so the encoding is the same as for the file in one piece.
            if (!atEnd && have > 0 && ascii::isBlank(block[have - 1])) {
                held = 1;
                --have;
            }
            const Str encoded = QuotedPrintable(block.data(), have, column, false);
            SendContent(encoded.text(), encoded.length());  // the filter makes every LF CR LF
            bodyBytesSent += encoded.length();
            if (held) block[0] = block[have];
        } else {
            SendContent(block.data(), have);
            bodyBytesSent += have;
        }
        ReportProgress();
        if (atEnd) break;
    }
}

void Sender::SendFileUuencoded(BinaryFile& file, const Str& path) {
    // Whole 45-byte lines per block, so the lines are the same as for the file in one piece.
    const std::size_t blockSize = std::max(kUuLineBytes, FileBlockSize() / kUuLineBytes * kUuLineBytes);
    std::vector<char> block(blockSize);
    Uuencoder encoder(path, 2 * blockSize);
    encoder.dotStuffing = 0;  // the wire filter doubles the '.' of a 14-byte line
    MemorySink& encoded = *encoder.Memory();
    auto sendEncoded = [&] {
        SendContent(encoded.Data(), encoded.Size());
        bodyBytesSent += encoded.Size();
        encoded.Clear();
    };
    for (;;) {
        const long got = file.read(block.data(), blockSize);
        const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
        progressBytes += read;
        if (read > 0) encoder.Encode(block.data(), read);
        if (read < blockSize) break;
        sendEncoded();
        ReportProgress();
    }
    encoder.End();
    sendEncoded();
    ReportProgress();
}

void Sender::SendFileBase64(BinaryFile& file) {
    const std::size_t blockSize = FileBlockSize();
    std::vector<char> block(blockSize);
    ForwardingSink toWire([this](const char* bytes, std::size_t length) {
        SendContent(bytes, length);
        bodyBytesSent += length;
    });
    Base64Encoder encoder(toWire, kBase64LineLength, '/');
    for (;;) {
        const long got = file.read(block.data(), blockSize);
        const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
        progressBytes += read;
        if (read > 0) encoder.Write(block.data(), read);
        if (read < blockSize) break;
        ReportProgress();
    }
    encoder.Finish();
    ReportProgress();
}

namespace {
// Header fields that describe a body: in a raw text with files they move to the text's part.
bool describesBody(std::string_view field) {
    for (std::string_view name : {"content-type:", "content-transfer-encoding:", "content-disposition:",
                                  "content-id:", "content-description:"})
        if (ascii::startsWithNoCase(field, name)) return true;
    return false;
}
}  // namespace

int Sender::WriteRawWithFiles(const char* text, std::uint32_t length) {
    std::string_view all(text ? text : "", text ? length : 0);
    // The header block ends at the first empty line (CR LF or bare LF line ends alike). A field is
    // its line and the continuation lines that follow it.
    std::size_t pos = 0, bodyStart = all.size();
    std::string topHeaders, partHeaders, dropped;
    std::string* field = &topHeaders;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        std::string_view line = all.substr(pos, next - pos);
        pos = next;
        if (line == "\n" || line == "\r\n") {
            bodyStart = next;
            break;
        }
        if (line.front() != ' ' && line.front() != '\t') {
            field = ascii::startsWithNoCase(line, "mime-version:") ? &dropped  // written anew below
                    : describesBody(line)                 ? &partHeaders
                                                          : &topHeaders;
        }
        field->append(line);
    }
    if (partHeaders.empty()) partHeaders = "Content-Type: text/plain; charset=us-ascii\r\n";
    AddFileSizesToTotal();

    const std::string boundary = NewBoundary();
    SendContent(topHeaders);
    SendHeaderLine("MIME-Version: 1.0\r\n");
    SendMultipartHeader("mixed", boundary);
    SendDelimiter(boundary);
    SendContent(partHeaders);
    SendContent("\r\n");
    if (bodyStart < all.size()) SendBodyPieces(all.data() + bodyStart, all.size() - bodyStart);
    SendContent("\r\n");
    for (const Str& path : attachments) WriteFilePart(boundary, path, nullptr);
    ListCursor<Str> names(relatedNames);
    Str name;
    for (const Str& path : relatedFiles) {
        if (!names.Next(name)) name = "";
        WriteFilePart(boundary, path, &name);
    }
    SendContent("\r\n--" + boundary + "--");
    ReportProgress();
    return 1;
}
