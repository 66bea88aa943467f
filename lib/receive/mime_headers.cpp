// The header tables of the MIME parser: the message's own fields (taken from the top header
// block only) and the MIME headers of the message and of every part (boundaries, content types,
// names, transfer encodings). Names are compared without regard to case over the text shown,
// the ": " included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/number.h"
#include "receive/mime_limits.h"
#include "receive/mime_parameters.h"
#include "receive/mime_parser.h"
#include "receive/mime_text.h"
#include "receive/rfc2047_decoder.h"

using ascii::startsWithNoCase;

Str MimeParser::headerText(std::string_view value) const {
    if (!settings_.decodeHeaders) return Str(value);
    return Str(mime::decodeHeaderWords(value));
}

namespace {

constexpr std::string_view kContentType = "Content-Type:";

// The text after the first blank of the line, up to its end.
std::string_view afterFirstSpace(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    return mime::untilLineEnd(line.substr(space + 1), mime::kHeaderValueLimit);
}

MessagePriority namedPriority(std::string_view text) {
    if (startsWithNoCase(text, "High")) return MessagePriority::High;
    if (startsWithNoCase(text, "Low")) return MessagePriority::Low;
    if (startsWithNoCase(text, "Normal")) return MessagePriority::Normal;
    return MessagePriority::None;
}

}  // namespace

bool MimeParser::messageHeader(std::string_view line) {
    struct TextField {
        std::string_view name;
        mime::Field field;
    };
    static const TextField kTextFields[] = {
        {"Date: ", mime::Field::Date},          {"Subject: ", mime::Field::Subject},
        {"From: ", mime::Field::From},          {"Reply-To: ", mime::Field::ReplyTo},
        {"Sensitivity: ", mime::Field::Sensitivity},
        {"Auto-Submitted: ", mime::Field::AutoSubmitted}, {"Precedence: ", mime::Field::Precedence},
        {"List-Id: ", mime::Field::ListId},     {"X-Loop: ", mime::Field::XLoop},
    };
    auto appendToList = [&](std::string& list, std::string_view name) {
        // To and Cc take any length; several headers are joined with ",".
        Str value = headerText(mime::untilLineEnd(line.substr(name.size()), std::string_view::npos));
        if (!canKeep(value.length() + 1)) return;
        if (!list.empty()) list += ',';
        list += value.view();
    };
    constexpr std::string_view kTo = "To: ", kCc = "Cc: ";
    if (startsWithNoCase(line, kTo)) {
        appendToList(to_, kTo);
        return true;
    }
    if (startsWithNoCase(line, kCc)) {
        appendToList(cc_, kCc);
        return true;
    }
    for (const TextField& f : kTextFields) {
        if (startsWithNoCase(line, f.name)) {
            sink_.HeaderField(f.field, headerText(mime::untilLineEnd(line.substr(f.name.size()), mime::kHeaderValueLimit)));
            return true;
        }
    }
    if (startsWithNoCase(line, "Message-ID: ") || startsWithNoCase(line, "References: ") ||
        startsWithNoCase(line, "Return-Receipt-To: ")) {
        return true;
    }
    constexpr std::string_view kReport = "Content-Type: multipart/report";
    if (startsWithNoCase(line, kReport)) {
        constexpr std::string_view kReportType = "report-type=";
        if (const std::optional<std::size_t> at = ascii::findNoCase(line, kReportType)) {
            const std::string_view type = mime::parameterValue(line.substr(*at + kReportType.size()), mime::kNameLimit);
            sink_.HeaderField(mime::Field::ReportType, Str(type));
        }
        return false;  // the MIME header reader takes its boundary
    }
    if (startsWithNoCase(line, "Disposition-Notification-To: ")) {
        sink_.HeaderField(mime::Field::NotificationTo, headerText(afterFirstSpace(line)));
        return true;
    }
    if (startsWithNoCase(line, "Importance: ") || startsWithNoCase(line, "X-MSMail-Priority: ")) {
        priority_ = namedPriority(afterFirstSpace(line));
        sink_.PriorityField(priority_);
        return true;
    }
    if (startsWithNoCase(line, "X-Priority: ")) {
        // A named priority seen before wins over the number.
        if (priority_ == MessagePriority::None) {
            const std::int64_t level = leadingNumber(afterFirstSpace(line));
            priority_ = level < 3    ? MessagePriority::High
                        : level == 3 ? MessagePriority::Normal
                                     : MessagePriority::Low;
            sink_.PriorityField(priority_);
        }
        return true;
    }
    return false;
}

void MimeParser::mimeHeader(std::string_view line) {
    if (startsWithNoCase(line, "Content-ID: ")) {
        if (tracing(1)) {
            const std::size_t open = line.find('<');
            const std::size_t close = open == std::string_view::npos ? open : line.find('>', open + 1);
            if (close != std::string_view::npos) {
                trace(1, "CID = " + std::string(line.substr(open + 1, close - open - 1)) + "\n");
            }
        }
    } else if (startsWithNoCase(line, "Content-Location: ") || startsWithNoCase(line, "Content-Base: ")) {
        // recognised, not used
    } else if (startsWithNoCase(line, "Content-Type: multipart/")) {
        // Every multipart subtype is followed: unknown ones count as mixed (RFC 2046).
        newBoundary(line, startsWithNoCase(line, "Content-Type: multipart/alternative"));
    } else if (startsWithNoCase(line, "Content-Type: message/")) {
        trace(1, "Set skip\n");
        skip_ = true;
    } else if (startsWithNoCase(line, kContentType)) {
        contentTypeHeader(line);
    } else if (startsWithNoCase(line, "Content-Disposition:")) {
        dispositionHeader(line);
    } else if (startsWithNoCase(line, "Content-Transfer-Encoding:")) {
        transferEncodingHeader(line);
    } else if (startsWithNoCase(line, "X-pmuue:")) {
        trace(1, "UUencoded\n");
        if (base64_) flushBase64();
        base64_.reset();
        quotedPrintable_ = false;
    }
}

void MimeParser::newBoundary(std::string_view line, bool alternative) {
    sawMultipart_ = true;
    constexpr std::string_view kBoundary = "boundary=";
    const std::optional<std::size_t> at = ascii::findNoCase(line, kBoundary);
    if (!at) return;
    const std::string_view boundary = mime::parameterValue(line.substr(*at + kBoundary.size()), mime::kNameLimit);
    if (boundary.empty() || levels_.size() >= mime::kMaxNesting) return;
    std::string oldKey = levels_.empty() ? std::string() : levels_.back().key;
    levels_.push_back(Level{"--" + std::string(boundary) + "--", alternative});
    if (tracing(1)) {
        trace(1, "key = " + levels_.back().key + ", extract = " + std::to_string(settings_.extractParts ? 1 : 0) +
                     ", old_key = " + oldKey + "\n");
    }
    // A part whose own header opens a multipart is only a container: its leaf parts are the
    // parts, so the container is not recorded (it holds nothing yet: its headers are not kept).
    if (partOpen_ && partLength_ == 0 && tailLength_ == 0) {
        std::string unused;
        closePart(unused, false, mime::PartEnd::Dropped);
    }
}

void MimeParser::contentTypeHeader(std::string_view line) {
    std::string_view value = line.substr(kContentType.size());
    while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    const std::string_view media = mime::untilAny(value, ";\"\r\n", mime::kNameLimit);
    sink_.HeaderField(mime::Field::MediaType, headerText(media));
    if (tracing(1)) {
        constexpr std::string_view kCharset = "charset=";
        const std::size_t at = value.find(kCharset);
        std::string_view charset;
        if (at != std::string_view::npos) charset = mime::parameterValue(value.substr(at + kCharset.size()), mime::kNameLimit);
        trace(1, "Mime_type = '" + std::string(media) + "', charset = '" + std::string(charset) + "'\n");
    }
    if (settings_.extractParts) {
        // The whole value, parameters and line end included, belongs to the part.
        Str type = headerText(value.substr(0, std::min(value.size(), mime::kHeaderValueLimit)));
        if (partOpen_) {
            if (partType_.isNull()) partType_ = type;
        } else if (looseType_.isNull()) {
            looseType_ = type;
        }
    }
    if (!namePending_) return;
    if (mime::hasExtendedParameter(value, "name")) {
        takeExtendedName(value, "name", "name = ");
        return;
    }
    constexpr std::string_view kName = "name=";
    const std::size_t name = value.find(kName);
    if (name != std::string_view::npos) takeName(value.substr(name + kName.size()), "name = ");
}

void MimeParser::dispositionHeader(std::string_view line) {
    if (!namePending_) return;
    if (mime::hasExtendedParameter(line, "filename")) {
        takeExtendedName(line, "filename", "filename = ");
        return;
    }
    constexpr std::string_view kFileName = "filename=";
    const std::size_t at = line.find(kFileName);
    if (at != std::string_view::npos && namePending_) takeName(line.substr(at + kFileName.size()), "filename = ");
}

// The first name= or filename= of a header block names the part.
void MimeParser::takeName(std::string_view afterEquals, const char* label) {
    const std::string_view raw = mime::parameterValue(afterEquals, mime::kNameLimit);
    if (tracing(1)) trace(1, std::string(label) + std::string(raw) + "\n");
    // Encoded words in a quoted name are not standard, but common: decoded whether or not the
    // headers are, as other readers do, so that the name is the one its sender meant.
    keepName(mime::decodeHeaderWords(raw));
}

void MimeParser::takeExtendedName(std::string_view value, std::string_view parameter, const char* label) {
    const std::string decoded = mime::parameter(value, parameter, mime::kNameLimit).value_or(std::string());
    if (tracing(1)) trace(1, std::string(label) + decoded + "\n");
    keepName(decoded);
}

// The decoded name goes through the one cleaning of every part name: a decoded "../" or "%2F"
// can't leave the folder either.
void MimeParser::keepName(std::string_view decoded) {
    if (settings_.extractParts) {
        Str name = mime::cleanFileName(decoded);
        if (partOpen_) {
            if (partName_.isNull()) partName_ = name;
        } else if (looseName_.isNull()) {
            looseName_ = name;
        }
    }
    namePending_ = false;
}

void MimeParser::transferEncodingHeader(std::string_view line) {
    auto neither = [&] {
        if (base64_) flushBase64();
        base64_.reset();
        quotedPrintable_ = false;
    };
    if (startsWithNoCase(line, "Content-Transfer-Encoding: quoted-printable")) {
        trace(1, "Quoted printable\n");
        neither();
        quotedPrintable_ = true;
    } else if (startsWithNoCase(line, "Content-Transfer-Encoding: base64")) {
        if (tracing(1)) trace(1, "Base64 nbytes = " + std::to_string(byteCount_) + "\n");
        quotedPrintable_ = false;
        startBase64();
    } else if (startsWithNoCase(line, "Content-Transfer-Encoding: 8-bit") ||
               startsWithNoCase(line, "Content-Transfer-Encoding: 8bit")) {
        trace(1, "8-bit\n");
        neither();
    } else if (startsWithNoCase(line, "Content-Transfer-Encoding: 7-bit") ||
               startsWithNoCase(line, "Content-Transfer-Encoding: 7bit")) {
        trace(1, "7-bit\n");
        neither();
    } else if (startsWithNoCase(line, "Content-Transfer-Encoding: X-UUencode")) {
        trace(1, "UUencoded\n");
        neither();
    } else {
        trace(1, "Unknown encoding\n");
        neither();
    }
}
