// Sender: connection and reply handling, settings, the recipient headers, the header-and-body
// writer for single-part messages and the wire filter that all message content passes through.
#include "send/sender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/echo.h"
#include "base/mail_address.h"
#include "base/one_line.h"
#include "codec/header_text.h"
#include "net/idn.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "platform/calendar_time.h"
#include "platform/binary_file.h"
#include "platform/net_errors.h"
#include "platform/process.h"
#include "platform/random_bytes.h"

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The time-zone data are read once per process.
void setUpProcessOnce() {
    static const bool done = [] {
        initTimeZone();
        return true;
    }();
    (void)done;
}

// The seed of a Sender's boundary generator: from the system's generator, so that two runs in
// the same second differ; the clock's nanoseconds where that fails.
std::uint32_t boundarySeed() {
    std::uint32_t seed = 0;
    if (!randomBytes(&seed, sizeof seed)) {
        seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return seed;
}

// Milliseconds of processor time since the program started (clock()).
unsigned long clockMilliseconds() {
    return static_cast<unsigned long>(static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC);
}

// The characters of an atom (RFC 5322 atext).
bool isAtomCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// The host as the right side of a message identifier, which a news server parses strictly: a
// host name as it is (without a final '.'), anything else of printable characters as a domain
// literal ("[::1]"), and "localhost" when nothing usable is left.
std::string messageIdHost(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    bool dotAtom = !host.empty() && host.front() != '.' && host.find("..") == std::string_view::npos;
    bool printable = !host.empty();
    for (char c : host) {
        if (c != '.' && !isAtomCharacter(c)) dotAtom = false;
        if (c <= ' ' || c > '~' || c == '[' || c == ']' || c == '\\') printable = false;
    }
    if (dotAtom) return std::string(host);
    if (printable) return "[" + std::string(host) + "]";
    return "localhost";
}

// A priority that is neither High nor Low is written as Normal.
const char* priorityWord(MessagePriority priority) {
    return priority == MessagePriority::High ? "High" : priority == MessagePriority::Low ? "Low" : "Normal";
}
// The X-Priority number: 2 for High, 4 for Low, 3 for Normal.
int priorityNumber(MessagePriority priority) {
    return priority == MessagePriority::High ? 2 : priority == MessagePriority::Low ? 4 : 3;
}

}  // namespace

// ---- construction, connection, replies ----

Sender::Sender() : boundaryRandom_(boundarySeed()) {
    setUpProcessOnce();
    gathered_.reserve(kGatherSize + 8);
}

Sender::~Sender() {
    Sender::Disconnect();
    ClearAttachments(false);
}

int Sender::Open(const Str& hostList, const Str& serviceText, const Str* certificate,
                 int connectLevel) {
    (void)certificate;
    (void)connectLevel;
    hosts = hostList;
    service = serviceText;
    status_.clear();
    gathered_.clear();
    int result = -platform::wsa::kHostNotFound;  // an empty host list reaches nobody
    const std::string_view list = hostList.view();
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find_first_of(", ", pos);
        if (end == std::string_view::npos) end = list.size();
        if (end > pos) {
            // A host name in any script is looked up by its A-label form.
            const IdnDomain host = DomainToAscii(list.substr(pos, end - pos));
            if (!host.ok) {
                status_ = "Invalid international domain name: " + std::string(list.substr(pos, end - pos)) + " (" +
                          host.error + ")";
                result = -platform::wsa::kHostNotFound;
            } else {
                // Through the virtual slot: a subclass may bring a transport of its own.
                result = Connect(Str(host.domain), serviceText);
                if (result > 0) break;
            }
        }
        pos = end + 1;
    }
    if (!IsConnected()) return result;
    SendFirewallText();
    return ReadReply();
}

int Sender::ReadOneReplyLine() {
    lineRead_ = false;
    if (!WaitForReply(replyWaits)) {
        status_ = "No reply from the server";
        return -1;
    }
    status_.clear();
    if (!IsConnected()) return -1;
    LineRule rule;
    rule.pieceBytes = kStatusMax;
    rule.keptBytes = kStatusMax;
    rule.waits = replyWaits;
    rule.echoPieces = true;
    const int got = ReadReplyLine(status_, rule);
    if (got <= 0) return got;
    const char c = status_[0];
    if (c < '0' || c > '9') return 0;
    return c <= '3' ? 1 : -1;
}

int Sender::ReadReply() { return ReadOneReplyLine(); }

int Sender::Quit() {
    SendCommand("QUIT\r\n");
    return ReadReply();
}

int Sender::Disconnect() {
    if (IsConnected()) Quit();
    ClearAttachments(false);
    status_.clear();
    gathered_.clear();
    return TcpClient::Disconnect();
}

int Sender::Progress(std::int32_t percentage) {
    (void)percentage;
    return 0;
}

void Sender::BeforeCommand() { FlushGathered(); }

// ---- settings and files ----

void Sender::SetContentType(const Str& type) {
    if (!type.empty()) contentType = type;
}
void Sender::SetCharset(const Str& text) {
    if (!text.empty()) charset = text;
}
void Sender::SetOrganization(const Str& text) {
    if (!text.empty()) organization = text;
}
void Sender::SetSensitivity(const Str& text) {
    if (!text.empty()) sensitivity = text;
}
void Sender::SetCommandBufferSize(int size) { commandBufferSize_ = size < 1 ? 1024 : size; }

int Sender::AddAttachment(const Str& path) {
    if (!fileSize(path.view())) return 0;
    attachments.Push(path);
    return 1;
}

int Sender::AddRelatedFile(const Str& path, const Str& name) {
    if (!fileSize(path.view())) return 0;
    relatedFiles.Push(path);
    relatedNames.Push(name);
    return 1;
}

void Sender::ClearAttachments(bool removeFiles) {
    if (removeFiles) {
        for (const Str& path : attachments) removeFile(path.text());
        for (const Str& path : relatedFiles) removeFile(path.text());
    }
    attachments.Clear();
    relatedFiles.Clear();
    relatedNames.Clear();
}

// ---- the wire filter ----

void Sender::BeginContent() {
    atLineStart_ = true;
    afterCr_ = false;
    gathered_.clear();
    contentError_ = 0;
    bodyBytesSent = 0;
    progressBytes = 0;
    messageWritten = 0;
}

// A line ends at LF, at CR LF and at a bare CR: each goes out as CR LF, so that no server reads
// a line end where this filter saw none (a bare CR then "." then CR would otherwise end the data
// for a server that takes a bare CR as a line end, and the rest would pass as commands). A CR
// whose LF comes at the start of the next piece is one line end: afterCr_ remembers that the CR
// LF has been written, and the LF is dropped.
int Sender::SendContent(const char* data, std::size_t length) {
    if (contentError_ != 0) return contentError_;
    const bool stuffing = noTerminator == 0;
    std::size_t i = 0;
    while (i < length) {
        if (afterCr_) {
            afterCr_ = false;
            if (data[i] == '\n') {
                ++i;
                continue;
            }
        }
        if (atLineStart_) {
            atLineStart_ = false;
            if (stuffing && data[i] == '.') gathered_ += '.';
        }
        const std::size_t room = gathered_.size() < kGatherSize ? kGatherSize - gathered_.size() : 1;
        const char* from = data + i;
        std::size_t span = std::min(length - i, room);
        const void* lf = std::memchr(from, '\n', span);
        if (lf) span = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
        const void* cr = std::memchr(from, '\r', span);
        if (cr) span = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
        gathered_.append(from, span);
        i += span;
        if (cr || lf) {
            gathered_ += "\r\n";
            atLineStart_ = true;
            afterCr_ = cr != nullptr;
            ++i;
        }
        if (gathered_.size() >= kGatherSize && FlushGathered() < 0) return contentError_;
    }
    return static_cast<int>(std::min<std::size_t>(length, 0x7fffffff));
}

int Sender::FlushGathered() {
    if (gathered_.empty()) return 0;
    int result = contentError_;
    if (result == 0) {
        result = Send(gathered_.data(), static_cast<int>(gathered_.size()));
        if (result < 0) contentError_ = result;
    }
    gathered_.clear();
    return result;
}

int Sender::EndContent() {
    SendContent("\r\n\r\n");
    // The end mark goes around the filter: its '.' must not be doubled.
    if (!noTerminator && contentError_ == 0) gathered_ += ".\r\n";
    return FlushGathered();
}

void Sender::ReportProgress() {
    if (expectedTotal == 0) return;
    const double share = static_cast<double>(progressBytes) * 100.0 / static_cast<double>(expectedTotal);
    Progress(static_cast<std::int32_t>(share));
}

int Sender::SendHeaderLine(std::string_view line) {
    const int result = SendContent(line);
    if (verbose >= 2) echoText(line);
    return result;
}

void Sender::SendBodyPieces(const char* data, std::size_t length) {
    for (std::size_t at = 0; at < length; at += kPieceSize) {
        const std::size_t piece = std::min(kPieceSize, length - at);
        SendContent(data + at, piece);
        bodyBytesSent += piece;
        progressBytes += piece;
    }
}

// ---- header values ----

namespace {

// The addresses of a header value with their UTF-8 domains in A-label form, for a message that
// does not go out under SMTPUTF8. An address whose local part is UTF-8 keeps its domain (such a
// message is refused before it is sent), and so does a domain that can't be converted.
std::string asciiDomains(std::string_view value) {
    if (isAsciiText(value)) return std::string(value);
    std::string out(value);
    const std::vector<AddressEntry> entries = parseAddressList(value);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string_view domain = addressDomain(entry->address);
        const std::string_view local = std::string_view(entry->address).substr(0, entry->address.size() - domain.size());
        if (domain.empty() || isAsciiText(domain) || !isAsciiText(local)) continue;
        const std::size_t at = entry->text.find(entry->address);
        if (at == std::string_view::npos) continue;
        const IdnDomain converted = DomainToAscii(domain);
        if (!converted.ok) continue;
        const std::size_t start = static_cast<std::size_t>(entry->text.data() - value.data()) + at + local.size();
        out.replace(start, domain.size(), converted.domain);
    }
    return out;
}

}  // namespace

std::string Sender::EncodedValue(std::string_view value, HeaderKind kind, std::size_t nameColumns) const {
    std::string text = oneLine(value);
    if (kind == HeaderKind::Address && !utf8Addresses_) text = asciiDomains(text);
    return EncodeHeaderText(text, charset.view(), quotedPrintable, kind, nameColumns);
}

std::string Sender::EncodedHeader(std::string_view name, const Str& value, HeaderKind kind) const {
    return std::string(name) + EncodedValue(value.view(), kind, name.size()) + "\r\n";
}

Str Sender::DateHeaderValue(bool gmt) { return DateHeaderValueAt(gmt, std::time(nullptr)); }

Str Sender::DateHeaderValueAt(bool gmt, std::int64_t secondsSince1970) {
    char text[96];
    if (gmt) {
        const std::tm t = utcCalendarTime(secondsSince1970);
        std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kWeekdays[t.tm_wday],
                      t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        return Str(text);
    }
    long offset = 0;
    const std::tm t = localCalendarTime(secondsSince1970, offset);
    const long magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s%04u", kWeekdays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  offset < 0 ? "-" : "+", static_cast<unsigned>(magnitude / 60 * 100 + magnitude % 60));
    return Str(text);
}

Str Sender::MessageIdValue(std::string_view host) {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char bytes[kMessageIdRandomBytes];
    if (!randomBytes(bytes, sizeof bytes)) {
        // Without the system's generator the clock's nanoseconds still differ from run to run.
        auto ticks = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(ticks);
            ticks >>= 8;
        }
    }
    std::string random;
    for (unsigned char byte : bytes) {
        random += kHex[byte >> 4];
        random += kHex[byte & 0x0f];
    }
    return Str("<" + std::to_string(static_cast<unsigned long>(std::time(nullptr))) + "." +
               std::to_string(clockMilliseconds()) + "." + random + "@" + messageIdHost(host) + ">");
}

int Sender::WriteIdentityHeaders() {
    int result = 0;
    if (messageId) result = SendHeaderLine("Message-ID: " + MessageIdValue(LocalHostName().view()).str() + "\r\n");
    if (!customHeader.empty()) {
        std::string custom = customHeader.str();
        // It carries its own line ends; one missing at its end would glue the next header to it.
        if (custom.back() != '\n') custom += "\r\n";
        result = SendHeaderLine(custom);
    } else {
        result = SendHeaderLine("X-Mailer: ZELKOR (" __DATE__ " " __TIME__ ")\r\n");
    }
    return result;
}

// ---- recipient headers ----

int Sender::WriteRecipientHeaders(const Str& to, const Str& cc) {
    if (raw) return 1;
    std::string groups;
    auto writeText = [&](const Str& text, const char* label, bool hideApplies) {
        const std::vector<AddressEntry> parsed = parseAddressList(text.view());
        std::vector<std::string> entries;
        for (const AddressEntry& entry : parsed) {
            if (!entry.listedText.empty()) entries.push_back(oneLine(entry.listedText));
        }
        if (newsMode) {
            for (const std::string& entry : entries) {
                if (!groups.empty()) groups += ',';
                groups += entry;
            }
            return;
        }
        if (hideApplies && hide && !parsed.empty() && parsed.front().endsAtComma) return;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // The ',' goes on every line that another written entry follows, so a left-out last
            // entry leaves no dangling ','.
            std::string line = k == 0 ? std::string(label) : std::string("\t");
            line += EncodedValue(entries[k], HeaderKind::Address, line.size());
            line += k + 1 < entries.size() ? ",\r\n" : "\r\n";
            SendHeaderLine(line);
        }
    };
    writeText(to, "To: ", true);
    writeText(cc, "Cc: ", false);
    if (newsMode && !groups.empty()) SendHeaderLine("Newsgroups: " + groups + "\r\n");
    return 1;
}

int Sender::WriteRecipientHeaders(const StrList& to, const StrList& cc) {
    for (const Str& value : to) {
        if (!value.empty()) SendHeaderLine(EncodedHeader("To: ", value, HeaderKind::Address));
    }
    for (const Str& value : cc) {
        if (!value.empty()) SendHeaderLine(EncodedHeader("Cc: ", value, HeaderKind::Address));
    }
    return 1;
}

// Both forms share one body: a new message's counters, the recipient headers of the form, then
// the header-and-body writer. Bcc is never written into the headers.
template <typename Recipients>
int Sender::WriteMessage(const Str& from, const Str& replyTo, const Recipients& to, const Recipients& cc,
                         const Str& subject, const char* body, std::uint32_t bodyLength,
                         const Str& contentBase, const Str& errorsTo) {
    BeginContent();
    expectedTotal = bodyLength;
    if (expectedTotal != 0) Progress(0);
    if (eightBit) quotedPrintable = 0;
    WriteRecipientHeaders(to, cc);
    return WriteHeadersAndBody(from, replyTo, subject, body, bodyLength, contentBase, errorsTo);
}

int Sender::SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                        const char* body, std::uint32_t bodyLength, const Str& contentBase,
                        const Str& cc, const Str& /*bcc*/, const Str& errorsTo) {
    return WriteMessage(from, replyTo, to, cc, subject, body, bodyLength, contentBase, errorsTo);
}

int Sender::SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                               const Str& subject, const char* body, std::uint32_t bodyLength,
                               const Str& contentBase, const StrList& cc, const StrList& /*bcc*/,
                               const Str& errorsTo) {
    return WriteMessage(from, replyTo, to, cc, subject, body, bodyLength, contentBase, errorsTo);
}

// ---- the header-and-body writer ----

int Sender::WriteHeadersAndBody(const Str& from, const Str& replyTo, const Str& subject,
                                const char* body, std::uint32_t bodyLength, const Str& contentBase,
                                const Str& errorsTo) {
    ReportProgress();
    if (!raw) {
        auto header = [this](const char* name, const Str& value, HeaderKind kind) {
            if (!value.empty()) SendHeaderLine(EncodedHeader(name, value, kind));
        };
        header("From: ", from, HeaderKind::Address);
        header("Reply-To: ", replyTo, HeaderKind::Address);
        header("Originator: ", replyTo, HeaderKind::Address);
        header("Sender: ", replyTo, HeaderKind::Address);
        header("Errors-To: ", errorsTo, HeaderKind::Address);
        header("Subject: ", subject, HeaderKind::Text);
        header("Organization: ", organization, HeaderKind::Text);
        header("Sensitivity: ", sensitivity, HeaderKind::Text);
        if (mime) SendHeaderLine("MIME-Version: 1.0\r\n");
        WriteIdentityHeaders();
        if (priority != MessagePriority::None) {
            SendHeaderLine("X-Priority: " + std::to_string(priorityNumber(priority)) + " (" +
                           priorityWord(priority) + ")\r\n");
        }
        const Str& receiptAddress = replyTo.empty() ? from : replyTo;
        if (deliveryReceipt) SendHeaderLine(EncodedHeader("Return-Receipt-To: ", receiptAddress, HeaderKind::Address));
        if (readReceipt) SendHeaderLine(EncodedHeader("Disposition-Notification-To: ", receiptAddress, HeaderKind::Address));
        if (priority != MessagePriority::None) SendHeaderLine(std::string("Importance: ") + priorityWord(priority) + "\r\n");
        SendHeaderLine("Date: " + DateHeaderValue(gmt != 0).str() + "\r\n");
    }

    if (raw && (!attachments.empty() || !relatedFiles.empty())) {
        WriteRawWithFiles(body, bodyLength);
        return FinishMessage("data sent1\n", true);
    }
    const bool multipart = !raw && mime &&
                           ((html && alternative) || !attachments.empty() || !relatedFiles.empty());
    if (multipart) {
        WriteMimeBody(body, bodyLength);
        return FinishMessage("data sent1\n", true);
    }
    if (!raw) WriteSinglePartHeaders(contentBase);
    WriteSinglePartBody(body, bodyLength);
    return FinishMessage("data sent2\n", false);
}

const char* Sender::TextEncoding(bool quotedPrintableText) const {
    return quotedPrintableText ? "quoted-printable" : eightBit ? "8bit" : "7bit";
}

std::string_view Sender::BodyType() const { return html ? "text/html" : contentType.view(); }

int Sender::SendTextType(std::string_view type) {
    return SendHeaderLine("Content-Type: " + oneLine(type) + "; charset=" + oneLine(charset.view()) + "\r\n");
}

int Sender::SendTransferEncoding(std::string_view encoding) {
    return SendHeaderLine("Content-Transfer-Encoding: " + std::string(encoding) + "\r\n");
}

int Sender::WriteSinglePartHeaders(const Str& contentBase) {
    if (mime && !uuencode) {
        if (html && !contentBase.empty()) SendHeaderLine("Content-Base: " + oneLine(contentBase.view()) + "\r\n");
        SendTextType(BodyType());
        // An HTML body takes the same encoding rule as any other text: 8-bit bytes are never
        // announced as 7bit.
        return SendTransferEncoding(TextEncoding(quotedPrintable != 0));
    }
    SendHeaderLine("Content-Type: text/plain; charset=us-ascii\r\n");
    return SendTransferEncoding(uuencode ? "X-UUencode" : TextEncoding(false));
}

void Sender::WriteSinglePartBody(const char* body, std::uint32_t bodyLength) {
    if (body == nullptr || bodyLength == 0) return;
    if (raw) {
        SendBodyPieces(body, bodyLength);
        if (verbose >= 2) echoText(std::string_view(body, bodyLength));
        return;
    }
    if (uuencode) {
        Uuencoder encoder(Str("noname.txt"), static_cast<std::size_t>(bodyLength) * 3 / 2);
        encoder.dotStuffing = 0;  // the wire filter doubles the '.' of a 14-byte line
        encoder.Encode(body, bodyLength);
        encoder.End();
        const std::string_view encoded = encoder.Memory()->View();
        expectedTotal += encoded.size() - bodyLength;
        SendContent("\r\n");
        SendBodyPieces(encoded.data(), encoded.size());
        return;
    }
    if (mime && quotedPrintable) {
        int column = 1;
        const Str encoded = QuotedPrintable(body, bodyLength, column, false);
        expectedTotal += encoded.length() - bodyLength;
        SendContent("\r\n");
        SendBodyPieces(encoded.text(), encoded.length());
        return;
    }
    SendContent("\r\n");
    SendBodyPieces(body, bodyLength);
}

int Sender::FinishMessage(const char* label, bool multipart) {
    EndContent();
    // The multipart writer reports its progress itself and names only a sent end mark.
    if (verbose >= 1 && !(multipart && noTerminator)) echoText(label);
    if (!multipart) ReportProgress();
    messageWritten = 1;
    if (noTerminator) return 1;
    return ReadReply();
}
