// Mailbox::Parse and the current message as the parser fills it: the mailbox is the parser's
// sink. It frames the data (by their count, or by their end line for dot-terminated data), runs
// the parser, and holds what it hands out: the header fields, the body text and the part list,
// whose parts go to the part sink instead when one is set and takes them.
#include <algorithm>

#include "receive/dot_stream.h"
#include "receive/mailbox.h"
#include "receive/mime_parser.h"

int Mailbox::Parse(std::int64_t byteCount, int inContent) {
    mime::ConnectionLines wire(*this);
    if (sizeExact) {
        mime::CountedLines data(wire, byteCount);
        return Parse(data, byteCount, inContent);
    }
    mime::DotStream data(wire);
    return Parse(data, byteCount, inContent);
}

int Mailbox::Parse(mime::LineSource& data, std::int64_t byteCount, int inContent) {
    ClearMessage();
    mime::ParseSettings settings;
    settings.verboseLevel = verboseLevel;
    settings.extractParts = extractParts != 0;
    settings.preferHtml = preferHtml != 0;
    settings.rawMode = rawMode != 0;
    settings.decodeHeaders = decodeHeaders != 0;
    settings.keepLineEnds = keepLineEnds != 0;
    settings.retrieveMode = retrieveMode;
    settings.sizeExact = sizeExact != 0;
    settings.base64Preset = base64Preset_ != 0;
    settings.quotedPrintablePreset = quotedPrintablePreset_ != 0;
    // Extraction reads the message as if it were whole, also after a header-only command.
    if (extractParts) retrieveMode = 0;
    currentLength = 0;
    // The body text is sized once from the count (an estimate when the data are dot-terminated);
    // with extraction the parts take the bulk and the body stays small.
    if (!extractParts) {
        const std::int64_t count = std::max<std::int64_t>(byteCount, 0);
        const std::int64_t hint = sizeExact ? count : count * 3;
        bodyText_.reserve(static_cast<std::size_t>(std::min(hint, mime::kMaxMessageBytes)) + 4);
    }
    MimeParser parser(settings, data, *this, byteCount);
    const int result = parser.Run(inContent);
    incomplete_ = parser.Incomplete();
    currentLength = static_cast<std::int64_t>(bodyText_.size());
    return result;
}

void Mailbox::HeaderField(mime::Field field, Str value) {
    switch (field) {
        case mime::Field::Subject: subject_ = std::move(value); break;
        case mime::Field::From: from_ = std::move(value); break;
        case mime::Field::ReplyTo: replyTo_ = std::move(value); break;
        case mime::Field::To: to_ = std::move(value); break;
        case mime::Field::Cc: cc_ = std::move(value); break;
        case mime::Field::Date: date_ = std::move(value); break;
        case mime::Field::NotificationTo: notificationTo_ = std::move(value); break;
        case mime::Field::Sensitivity: sensitivity_ = std::move(value); break;
        case mime::Field::MediaType: contentType_ = std::move(value); break;
        case mime::Field::AutoSubmitted: autoSubmitted_ = std::move(value); break;
        case mime::Field::Precedence: precedence_ = std::move(value); break;
        case mime::Field::ListId: listId_ = std::move(value); break;
        case mime::Field::ReportType: reportType_ = std::move(value); break;
        case mime::Field::XLoop:
            // Each list on the way adds its own: every one of them counts.
            if (!xLoop_.empty()) xLoop_ += ",";
            xLoop_ += value;
            break;
    }
}

void Mailbox::PriorityField(MessagePriority priority) { priority_ = priority; }

void Mailbox::BodyBytes(std::string_view bytes) { bodyText_.append(bytes); }

void Mailbox::offerPart() {
    MessagePart& part = parts_.back();
    if (!partSink || part.streamed) return;
    if (!partSink->Begin(part.name.isNull() ? Str("") : part.name, part.contentType.isNull() ? Str("") : part.contentType))
        return;
    part.streamed = true;
    if (!part.data.empty()) partSink->Write(part.data);
    part.data = std::string();
}

bool Mailbox::PartBegins(const Str& name, const Str& contentType) {
    parts_.push_back(MessagePart{std::string(), name, contentType});
    offerPart();
    return parts_.back().streamed;
}

bool Mailbox::PartNamed(const Str& name) {
    MessagePart& part = parts_.back();
    part.name = name;
    if (part.streamed) {
        partSink->Named(name);
    } else {
        offerPart();
    }
    return parts_.back().streamed;
}

void Mailbox::PartBytes(std::string_view bytes) {
    MessagePart& part = parts_.back();
    if (part.streamed) {
        partSink->Write(bytes);
    } else {
        part.data.append(bytes);
    }
}

void Mailbox::PartEnds(mime::PartEnd end) {
    if (parts_.back().streamed) partSink->End(end);
    if (end == mime::PartEnd::Dropped) parts_.pop_back();
}

void Mailbox::BodyBecomesPart(const Str& name, const Str& contentType) {
    parts_.push_back(MessagePart{std::move(bodyText_), name, contentType});
    bodyText_ = std::string();
    offerPart();
    PartEnds(mime::PartEnd::Whole);
}
