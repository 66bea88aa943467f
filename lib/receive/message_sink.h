// MessageSink: what the MIME parser hands out while it reads one message, in the order it meets
// it: the header fields, the bytes of the body text (everything outside the parts) and, with
// extraction, each part as it begins, its decoded bytes and its end. The parser keeps nothing of
// the message itself; the Mailbox is the sink that holds the current message, and it may pass
// parts on to a PartSink as they are decoded instead of holding them.
#pragma once

#include <string_view>

#include "base/message_priority.h"
#include "base/str.h"

namespace mime {

// The fields of the current message that the parser fills.
enum class Field {
    Subject,
    From,
    ReplyTo,
    To,  // several To headers joined with ","
    Cc,
    Date,
    NotificationTo,
    Sensitivity,
    MediaType,  // of the last Content-Type header seen, without its parameters
    // The marks of automatic mail (RFC 3834, RFC 2919, the X-Loop convention), which a list
    // must never answer or pass on. Several X-Loop headers are each handed out.
    AutoSubmitted,
    Precedence,
    ListId,
    XLoop,
    // The report-type of a top-level multipart/report ("delivery-status" for an RFC 3464
    // delivery failure report).
    ReportType,
};

// How a part ends.
enum class PartEnd {
    Whole,    // its data ended (at a boundary, the end of its block, the end of the message)
    Dropped,  // the alternative not wanted: it leaves the part list
    Cut,      // the input failed inside it: it stays in the part list with what came
};

class MessageSink {
public:
    virtual ~MessageSink() = default;

    // A field's value; a later one replaces the earlier.
    virtual void HeaderField(Field field, Str value) = 0;
    // 0 none, 1 High, 2 Low, 3 Normal.
    virtual void PriorityField(MessagePriority priority) = 0;
    // Bytes of the body text.
    virtual void BodyBytes(std::string_view bytes) = 0;

    // A part begins with the name (cleaned; null when it has none) and the whole Content-Type
    // value (null when it had none) it will keep. True when the part streams: its bytes are not
    // held in memory, so they do not count against the message's limit.
    virtual bool PartBegins(const Str& name, const Str& contentType) = 0;
    // The open part gets its name late (from a uuencoded block inside it). True when it streams
    // from now on.
    virtual bool PartNamed(const Str& name) = 0;
    virtual void PartBytes(std::string_view bytes) = 0;
    virtual void PartEnds(PartEnd end) = 0;
    // The body text read so far becomes a part of its own (and the body text is then empty).
    virtual void BodyBecomesPart(const Str& name, const Str& contentType) = 0;
};

}  // namespace mime
