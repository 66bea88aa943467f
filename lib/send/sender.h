// Sender: the base of every outgoing-mail client (SMTP, NNTP, IMAP upload). It connects to the
// first reachable host of a list, reads numbered replies, holds the message settings and the
// files to attach, and writes a message (header block, single-part or MIME body, the final "."
// line) over the connection. A protocol subclass prepares the transfer (envelope, DATA, POST,
// APPEND) and then calls the base writer.
//
// On the wire every message line ends with CR LF, also where the body text has bare LF or bare
// CR line ends, and (unless noTerminator) every line that begins with '.' has that '.' doubled: all
// message content passes through SendContent, the one place that applies both rules.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "base/message_priority.h"
#include "base/queue.h"
#include "base/str.h"
#include "codec/header_text.h"
#include "net/server_dialogue.h"

class BinaryFile;

class Sender : public ServerDialogue {
public:
    // Longest reply line kept in the status text.
    static constexpr int kStatusMax = 1023;
    // Waits of one second for a reply before it counts as missing (about five minutes).
    static constexpr int kReplyWaits = 299;
    // Size of the body pieces sent at a time (the progress meter advances per piece).
    static constexpr std::size_t kPieceSize = 1024;
    // The longest body a message can have: its length travels as 32 bits (bodyLength).
    static constexpr std::size_t kBodyMax = UINT32_MAX;

    Sender();
    ~Sender() override;

    int Disconnect() override;  // Quit when connected, clear attachments, close
    // Connects to the first reachable host of hosts (split at ',' and ' '), sends the firewall
    // text unchanged, reads the greeting. certificate (may be null) and connectLevel are passed
    // on only.
    virtual int Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel);
    virtual int SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                                   const Str& subject, const char* body, std::uint32_t bodyLength,
                                   const Str& contentBase, const StrList& cc, const StrList& bcc,
                                   const Str& errorsTo);
    virtual int SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                            const char* body, std::uint32_t bodyLength, const Str& contentBase,
                            const Str& cc, const Str& bcc, const Str& errorsTo);
    virtual int Login(const Str& user, const Str& password) = 0;
    virtual int Progress(std::int32_t percentage);  // 0; the front end's subclasses show a meter
    virtual int WriteIdentityHeaders();             // Message-ID and X-Mailer (or custom header)
    virtual int Quit();                             // "QUIT\r\n" and its reply
    // One numbered reply line into the status, as ReadOneReplyLine reads it.
    virtual int ReadReply();

    // One-second waits for a reply before it counts as missing; tests shorten it.
    std::int32_t replyWaits = kReplyWaits;

    // Setters that ignore an empty text.
    void SetContentType(const Str& type);
    void SetCharset(const Str& charset);
    void SetOrganization(const Str& organization);
    void SetSensitivity(const Str& sensitivity);
    // The block size of file parts; 1,024 when size is below 1.
    void SetCommandBufferSize(int size);

    // 1, or 0 when the file does not exist.
    int AddAttachment(const Str& path);
    int AddRelatedFile(const Str& path, const Str& name);
    // Takes every file off the lists; with removeFiles, deletes the files too.
    void ClearAttachments(bool removeFiles);

    // The last reply line read (without a NUL), for the front end's failure messages.
    const std::string& Status() const noexcept { return status_; }
    int AttachmentCount() const noexcept { return attachments.Count(); }

    // The plain-text rendering of an HTML body, for the alternative part.
    static Str HtmlToText(const char* html, std::size_t length);
    // The Date header value for now: local time with a numeric zone, or GMT.
    static Str DateHeaderValue(bool gmt);
    // A new Message-ID value: "<" seconds since 1970 "." milliseconds of processor time "."
    // random hex digits "@" host ">". The random part keeps two runs in the same second apart;
    // a host that is no host name goes in brackets, so that the identifier always parses.
    static Str MessageIdValue(std::string_view host);
    // Random bytes in a Message-ID (written as twice as many hex digits).
    static constexpr std::size_t kMessageIdRandomBytes = 8;

    // Settings, filled by the front end before each job.
    StrList attachments;
    StrList relatedFiles;
    StrList relatedNames;
    std::int32_t recipientLimit = 2147483647;
    std::int32_t raw = 0;
    std::int32_t uuencode = 0;
    std::int32_t mime = 1;
    std::int32_t quotedPrintable = 1;
    std::int32_t eightBit = 0;
    std::int32_t binaryAttachments = 0;
    std::int32_t newsMode = 0;
    std::int32_t noTerminator = 0;
    std::int32_t hide = 0;
    std::int32_t html = 0;
    std::int32_t alternative = 0;
    MessagePriority priority = MessagePriority::None;
    std::int32_t deliveryReceipt = 0;
    std::int32_t readReceipt = 0;
    std::int32_t inlineAttachments = 0;
    std::int32_t messageId = 0;
    std::int32_t gmt = 0;
    std::int32_t textAttachments = 0;
    // Per-message counters.
    std::int32_t messageWritten = 0;
    std::uint64_t bodyBytesSent = 0;
    std::uint64_t progressBytes = 0;
    std::uint64_t expectedTotal = 0;
    // Texts.
    Str hosts;
    Str service;
    Str contentType{"text/plain"};
    Str charset{"us-ascii"};
    Str organization;
    Str sensitivity;
    Str customHeader{""};
    Str alternativeText{""};

protected:
    // Content still gathered goes out before a command: neither overtakes the other.
    void BeforeCommand() override;
    // Message content between the start of the header block and the final "." line: CR LF line
    // ends (for LF, CR LF and a bare CR alike) and (unless noTerminator) dot-stuffing are applied
    // here, whatever the source.
    int SendContent(const char* data, std::size_t length);
    int SendContent(std::string_view text) { return SendContent(text.data(), text.size()); }
    // Ends the message: any content still gathered, "\r\n\r\n" and, unless noTerminator, ".\r\n".
    int EndContent();
    // Starts a new message's content (line-start state, counters).
    void BeginContent();
    // Calls Progress with progressBytes * 100 / expectedTotal when expectedTotal is not 0.
    void ReportProgress();

    // The recipient headers (text or list form) and the header-and-body writer.
    int WriteRecipientHeaders(const Str& to, const Str& cc);
    int WriteRecipientHeaders(const StrList& to, const StrList& cc);
    // A whole message with the recipient headers of either form (Str or StrList).
    template <typename Recipients>
    int WriteMessage(const Str& from, const Str& replyTo, const Recipients& to, const Recipients& cc,
                     const Str& subject, const char* body, std::uint32_t bodyLength, const Str& contentBase,
                     const Str& errorsTo);
    int WriteHeadersAndBody(const Str& from, const Str& replyTo, const Str& subject, const char* body,
                            std::uint32_t bodyLength, const Str& contentBase, const Str& errorsTo);
    // The multipart body with its file parts.
    int WriteMimeBody(const char* body, std::uint32_t bodyLength);
    int WriteFilePart(std::string_view boundary, const Str& path, const Str* name);
    // A raw message text (its own header lines) with files to attach: the text's header lines
    // stay, its body becomes the first part of a multipart/mixed message, the files follow.
    int WriteRawWithFiles(const char* text, std::uint32_t length);
    // The header line name + value + CR LF, the value's 8-bit text as encoded words folded at 78
    // columns when quoted-printable is on: a text whole, addresses by their display names and
    // comments. CR and LF in the value become blanks first, so no value can start a header line
    // of its own. Unless utf8Addresses_ is set, address domains in UTF-8 go in their A-label form.
    std::string EncodedHeader(std::string_view name, const Str& value, HeaderKind kind) const;
    // The value as EncodedHeader writes it, behind nameColumns characters of its line.
    std::string EncodedValue(std::string_view value, HeaderKind kind, std::size_t nameColumns) const;

    // The message in hand goes out under SMTPUTF8 (RFC 6531): its addresses may stay in UTF-8.
    bool utf8Addresses_ = false;

    // One header line as message content; echoed when verbose is 2 or more.
    int SendHeaderLine(std::string_view line);
    // Body text as content in pieces of kPieceSize, each counted in bodyBytesSent and progressBytes.
    void SendBodyPieces(const char* data, std::size_t length);
    // DateHeaderValue for a given instant (tests pin the clock with it).
    static Str DateHeaderValueAt(bool gmt, std::int64_t secondsSince1970);

    // One reply line within replyWaits into the status, echoed as it comes: 1 when it starts
    // with '0' to '3', -1 with '4' to '9', 0 for a line that starts with no digit, else the
    // ReadLine result (0 closed, below 0 a failure). An overlong line keeps its first
    // kStatusMax bytes as the status; the rest is read and dropped, so that it cannot pass for
    // the next reply. lineRead_ tells whether a line came at all; after replyWaits without one
    // the status says "No reply from the server" and the result is -1.
    int ReadOneReplyLine();

    std::string status_;
    int commandBufferSize_ = 4096;

private:
    // Content is gathered up to this size before it goes out in one Send.
    static constexpr std::size_t kGatherSize = 64 * 1024;

    int FlushGathered();
    // "\r\n\r\n", the final "." line unless noTerminator, the "data sent" echo, messageWritten;
    // the reply to the "." line, or 1 without a terminator.
    int FinishMessage(const char* label, bool multipart);
    int WriteSinglePartHeaders(const Str& contentBase);
    void WriteSinglePartBody(const char* body, std::uint32_t bodyLength);
    // The transfer encoding of text (a body or a text file part): quoted-printable when it goes
    // out so encoded, else 8bit or 7bit as the message may carry 8-bit bytes or not.
    const char* TextEncoding(bool quotedPrintableText) const;
    // The media type of the body text: HTML, or the content type set.
    std::string_view BodyType() const;
    // The Content-Type line of a text with the message's charset, and the
    // Content-Transfer-Encoding line.
    int SendTextType(std::string_view type);
    int SendTransferEncoding(std::string_view encoding);

    // The pieces of the multipart writer.
    std::string NewBoundary();
    void AddFileSizesToTotal();  // the attachments and related files count for the progress meter
    // "Content-Type: multipart/<kind>" with its boundary, and the blank line after it.
    void SendMultipartHeader(std::string_view kind, std::string_view boundary);
    void SendDelimiter(std::string_view boundary);       // "--boundary": a part follows
    void SendCloseDelimiter(std::string_view boundary);  // "--boundary--": the multipart ends
    // The plain-text alternative of an HTML body, and the body's own text part.
    void WritePlainAlternative(std::string_view boundary, const char* html, std::uint32_t htmlLength);
    void WriteBodyTextPart(const char* body, std::uint32_t bodyLength);
    // The related files, each a part with its Content-ID or Content-Location; with closeBoundary
    // their multipart/related ends behind them.
    void WriteRelatedFileParts(std::string_view boundary, bool closeBoundary);
    // The content of a file part in its transfer encoding, block by block.
    void SendFileAsText(BinaryFile& file, bool quotedPrintableText);
    void SendFileUuencoded(BinaryFile& file, const Str& path);
    void SendFileBase64(BinaryFile& file);
    std::size_t FileBlockSize() const;

    bool atLineStart_ = true;   // content state: the next byte begins a line
    bool afterCr_ = false;      // content state: the last byte was a CR, already sent as CR LF
    std::string gathered_;      // content waiting to go out in one larger send
    int contentError_ = 0;      // first failed Send of this message's content; the rest is dropped
    std::minstd_rand boundaryRandom_;  // the random part of boundaries: never the same twice in a row
};
