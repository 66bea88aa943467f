// Mailbox: the base of the incoming-mail readers (POP3, IMAP, message files). It holds one
// connection to one mailbox, the message count and per-message tables that a subclass fills at
// login, and the current message: the header fields, body text and extracted parts of the
// message last retrieved. Every operation has a default that answers 0 (not supported), so a
// driver may call any operation on any mailbox.
//
// Retrieval ends in Parse, the MIME parser of the base class, which reads the message straight
// from the connection (a FileMailbox reads a file through the same virtual input operations),
// framed by its byte count or by its end line (DotStream). The mailbox is the parser's sink: it
// holds the current message, and with a PartSink set it passes the parts on as they are decoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_priority.h"
#include "base/queue.h"
#include "base/str.h"
#include "net/server_dialogue.h"
#include "receive/line_source.h"
#include "receive/message_sink.h"
#include "receive/mime_limits.h"
#include "receive/part_sink.h"

// One extracted part of the current message.
struct MessagePart {
    std::string data;  // decoded content (empty when it streamed)
    Str name;          // file name (cleaned by mime::cleanFileName), or null
    Str contentType;   // the whole Content-Type value, or "application/octet-stream", or null
    bool streamed = false;  // the content went to the part sink as it was decoded
};

class Mailbox : public ServerDialogue, private mime::MessageSink {
public:
    // Sizes of the command scratch buffer and the kept response line.
    static constexpr std::size_t kCommandBufferSize = 8192;
    static constexpr std::size_t kResponseBufferSize = 512;

    // A server's answer to one command (a RETR with its message, a FETCH up to its completion,
    // a greeting) is given up past either limit, so that a server that keeps sending can hold
    // neither the run nor its memory: the connection is closed, the read fails, and the error
    // stream gets a line that names the limit.
    // Bytes of one answer: twice what a message may keep, more than any message whose content
    // fits there takes on the wire (base64 adds a third, line ends and dot-stuffing a little).
    static constexpr std::int64_t kMaxAnswerBytes = 2 * mime::kMaxMessageBytes;
    // Seconds one answer may take in all; each wait for data also has the connection time-out.
    static constexpr std::int32_t kMaxAnswerSeconds = 3600;

    Mailbox();
    ~Mailbox() override;

    // The connection's reads, metered against the answer limits.
    int Read(char* buffer, int size) override;
    int PeekByte(char& out) override;
    int ReadLine(char* buffer, int size) override;
    int Disconnect() override;  // frees the current message and closes
    virtual int Open(const Str& host, const Str& port, const Str& certificate, int connectLevel);
    virtual int Login(const Str& user, const Str& password);
    virtual int MessageCount();
    virtual int DeleteMessage(int n);
    virtual int UndeleteMessage(int n);
    virtual int Purge();  // 1
    virtual int RetrieveHeaders(int n);
    virtual int Retrieve(int n);
    virtual int Sort(const Str& criteria, const Str& search);
    virtual int MessageSize(int n);
    virtual int FirstUnseen();
    virtual int RecentCount();
    virtual int UidValidity();
    virtual int UidNext();
    virtual int MessageUid(int n);
    virtual int ResultUid(int n);
    virtual int CurrentMessageId();  // the current message number
    virtual Str MessageFlags();      // "\Seen"
    virtual int ListFolders(const Str& pattern);
    virtual int CreateFolder(const Str& name);
    virtual int SelectFolder(const Str& name);
    virtual int RenameFolder(const Str& oldName, const Str& newName);
    virtual int CopyMessage(int n, const Str& folder, int move);
    virtual int MoveMessage(int n, const Str& folder);
    virtual int DeleteFolder(const Str& name);
    virtual int NextFolder(Str& out);
    virtual int ReadStatus();

    // The MIME parser: reads byteCount bytes (an estimate ending in a "." line when sizeExact is
    // 0) from the input operations and fills the current message. 1 when the data ended
    // normally, 0 when the input ended early.
    int Parse(std::int64_t byteCount, int inContent);
    // The same over data whose framing the caller chose; byteCount is their size or an estimate
    // (sizeExact), for buffer sizes and traces.
    int Parse(mime::LineSource& data, std::int64_t byteCount, int inContent);

    // The current message's data ended normally, but inside a multipart body whose closing
    // boundary never came: the message is cut short (a part may be missing or partial). Only a
    // whole retrieval can tell; a header-only one (retrieveMode 1) and raw mode, which reads
    // no MIME structure, never set it.
    bool Incomplete() const noexcept { return incomplete_; }

    // Steps to the next extracted part: its data, or null after the last one (the part after a
    // null is the first again). Sets currentLength, the part name and the content type.
    const char* NextPart();
    // The part NextPart gave last went to the part sink: its data were never held (NextPart gave
    // "" and currentLength 0); the sink knows what became of them.
    bool PartStreamed() const noexcept { return partStreamed_; }

    // Accessors with their fallback texts.
    const char* LastResponse() const { return response_.c_str(); }
    const char* BodyText() const { return bodyText_.c_str(); }
    std::size_t BodyLength() const { return bodyText_.size(); }
    Str ContentType() const;
    Str Subject() const;
    Str To() const;
    Str Cc() const;
    Str From() const;
    Str ReplyTo() const;
    Str Date() const;
    Str PartName() const;
    Str NotificationTo() const;
    Str Sensitivity() const;
    Str PriorityText() const;
    // The marks of automatic mail, "" when absent; XLoop joins several headers with ','.
    Str AutoSubmitted() const;
    Str Precedence() const;
    Str ListId() const;
    Str XLoop() const;
    // The report-type of a multipart/report message ("delivery-status"), "" for any other.
    Str ReportType() const;
    MessagePriority Priority() const { return priority_; }

    // Settings, set by the owner before Open or Retrieve. The first two are the dialogue's
    // verbose and firewallText under the mailbox's names.
    std::int32_t& verboseLevel = verbose;
    Str& firewallCommand = firewallText;
    std::int32_t extractParts = 0;
    std::int32_t preferHtml = 0;
    std::int32_t rawMode = 0;
    std::int32_t decodeHeaders = 0;
    std::int32_t keepLineEnds = 0;
    std::int32_t retrieveMode = 0;
    std::int32_t sizeExact = 1;
    std::int32_t purgeOnClose = 0;
    // Where extraction sends the parts as they are decoded, instead of holding them; none by
    // default. The part list still names every part. Set by the owner around one retrieval.
    mime::PartSink* partSink = nullptr;
    // The answer limits in force (tests shorten them).
    std::int64_t answerByteLimit = kMaxAnswerBytes;
    std::int32_t answerSecondLimit = kMaxAnswerSeconds;

    // Receives every error description as it happens (the front end writes them to the error
    // stream); none by default.
    std::function<void(std::string_view)> errorStream;

    // Connection state.
    Str host;
    Str port;
    std::int32_t messageCount = 0;
    std::int32_t currentMessage = 0;
    // After Login (POP3) or a folder selection (IMAP) the mailbox size; after Retrieve the body
    // length; after NextPart the part length.
    std::int64_t currentLength = 0;

protected:
    // Every command starts a new answer (StartAnswer).
    void BeforeCommand() override;
    // A new answer begins: the byte count and the clock of the answer limits start again.
    void StartAnswer() noexcept;
    // Whether the answer can still take an announced number of bytes (a literal); when it
    // cannot, the answer is given up (closed, reported) before any of them is read.
    bool AnswerCanTake(std::int64_t bytes);
    // Clears the current message (fields, body, parts) before a new Parse and at Disconnect.
    void ClearMessage();

    std::string response_;  // the last status or response line
    std::size_t responseLimit_ = kResponseBufferSize;

    // The current message.
    Str subject_, from_, replyTo_, to_, cc_, date_, notificationTo_, sensitivity_;
    Str autoSubmitted_, precedence_, listId_, xLoop_, reportType_;
    MessagePriority priority_ = MessagePriority::None;
    bool incomplete_ = false;  // see Incomplete()
    Str contentType_;  // media type of the last Content-Type seen; the part's type during NextPart
    std::string bodyText_;
    Str flags_;             // IMAP: flags of the message last fetched
    std::uint32_t uid_ = 0;  // IMAP: UID of the message last fetched
    std::vector<MessagePart> parts_;
    std::size_t nextPart_ = 0;  // index of the part NextPart hands out next
    Str partName_;
    bool partStreamed_ = false;

    // Set by an IMAP part fetch: the data handed to Parse are base64 or quoted-printable content
    // from the first byte. Both 0 after construction; left as the last part fetch set them.
    std::int32_t base64Preset_ = 0;
    std::int32_t quotedPrintablePreset_ = 0;

private:
    // The parser's sink (mailbox_parse.cpp): the fields, the body text and the part list of the
    // current message; parts the part sink takes keep their entry without their data.
    void HeaderField(mime::Field field, Str value) override;
    void PriorityField(MessagePriority priority) override;
    void BodyBytes(std::string_view bytes) override;
    bool PartBegins(const Str& name, const Str& contentType) override;
    bool PartNamed(const Str& name) override;
    void PartBytes(std::string_view bytes) override;
    void PartEnds(mime::PartEnd end) override;
    void BodyBecomesPart(const Str& name, const Str& contentType) override;
    // Offers the last part of the list to the part sink; what it held so far goes there too.
    void offerPart();

    // One read of the connection under the answer limits: the wait is cut to the time left,
    // and a read past a limit gives the answer up with -1.
    template <class Reader>
    int metered(Reader read, bool consumes);
    int giveUpAnswer(const std::string& limit);

    std::int64_t answerBytes_ = 0;
    bool answerGivenUp_ = false;
    std::chrono::steady_clock::time_point answerStart_ = std::chrono::steady_clock::now();
};
