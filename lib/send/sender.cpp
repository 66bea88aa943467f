// Sender: connection and reply handling, settings, the recipient headers, the header-and-body
// writer for single-part messages and the wire filter that all message content passes through.
#include "send/sender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/echo.h"
#include "codec/encoded_word.h"
#include "codec/quoted_printable.h"
#include "codec/uuencode.h"
#include "platform/binary_file.h"
#include "platform/net_errors.h"
#include "platform/process.h"
#include "platform/random_bytes.h"

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The time-zone data and the random generator (MIME boundaries) are set up once per process.
void setUpProcessOnce() {
    static const bool done = [] {
        initTimeZone();
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        return true;
    }();
    (void)done;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A header value on one line: CR and LF become blanks.
std::string oneLine(std::string_view value) {
    std::string line(value);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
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

// The offset of local time from UTC in minutes east, as the C library knows it for that instant.
// Taken from tm_gmtoff rather than from the difference of two mktime results plus an hour when
// daylight saving is on: that arithmetic is wrong wherever the saving is not one hour (Lord Howe
// Island saves half an hour) and around the changes themselves.
long utcOffsetMinutes(const std::tm& local) { return local.tm_gmtoff / 60; }

// Splits a recipient text at ',' characters; a ',' inside a leading double-quoted name does not
// split. Entries come out cleaned: leading white space and '!' removed, line ends made blanks;
// empty entries and entries that begin with '\' (after white space) are left out.
// separatorSeen tells whether the first entry ended at a ','.
std::vector<std::string> splitRecipients(std::string_view text, bool& separatorSeen) {
    std::vector<std::string> entries;
    separatorSeen = false;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t start = pos;
        while (start < text.size() && isWhite(text[start])) ++start;
        std::size_t searchFrom = start;
        if (start < text.size() && text[start] == '"') {
            const std::size_t closing = text.find('"', start + 1);
            searchFrom = closing == std::string_view::npos ? text.size() : closing + 1;
        }
        const std::size_t comma = text.find(',', searchFrom);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (first) separatorSeen = comma != std::string_view::npos;
        first = false;
        std::string_view entry = text.substr(start, end - start);
        pos = comma == std::string_view::npos ? text.size() : comma + 1;
        if (entry.empty() || entry.front() == '\\') continue;
        std::size_t skip = 0;
        while (skip < entry.size() && (entry[skip] == '!' || isWhite(entry[skip]))) ++skip;
        entry.remove_prefix(skip);
        if (entry.empty()) continue;
        entries.push_back(oneLine(entry));
    }
    return entries;
}

const char* priorityWord(int priority) {
    return priority == 1 ? "High" : priority == 2 ? "Low" : "Normal";
}
int priorityNumber(int priority) { return priority == 1 ? 2 : priority == 2 ? 4 : 3; }

}  // namespace

// ---- construction, connection, replies ----

Sender::Sender() : TcpClient(0, '\n') {
    setUpProcessOnce();
    timeout = 300;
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
            // Through the virtual slot: a subclass may bring a transport of its own.
            result = Connect(Str(list.substr(pos, end - pos)), serviceText);
            if (result > 0) break;
        }
        pos = end + 1;
    }
    if (!IsConnected()) return result;
    if (!firewallText.empty()) Send(firewallText.text(), static_cast<int>(firewallText.length()));
    return ReadReply();
}

bool Sender::WaitForReply() {
    if (!IsConnected()) return true;
    for (int wait = 0; wait < replyWaits; ++wait) {
        if (WaitReadable(1, 0) != 0) return true;  // input, or an error the reader reports
    }
    return false;
}

int Sender::ReadOneReplyLine(bool& gotLine) {
    gotLine = false;
    if (!WaitForReply()) {
        status_ = "No reply from the server";
        return -1;
    }
    status_.clear();
    const int result = Sender::ReadReply();
    if (status_.empty()) return result;
    gotLine = true;
    auto endsLine = [](const std::string& piece) { return !piece.empty() && piece.back() == '\n'; };
    if (!endsLine(status_)) {
        std::string first = std::move(status_);
        for (int piece = 0; piece < kMaxLinePieces; ++piece) {
            status_.clear();
            if (!WaitForReply()) break;
            Sender::ReadReply();
            if (status_.empty() || endsLine(status_)) break;
        }
        status_ = std::move(first);
    }
    return result;
}

int Sender::ReadReply() {
    if (!IsConnected()) return -1;
    if (!WaitForReply()) return -1;
    char line[kStatusMax + 1];
    const int got = ReadLine(line, kStatusMax);
    if (got <= 0) {
        status_.clear();
        return got;
    }
    status_.assign(line, static_cast<std::size_t>(got));
    if (verbose) echoPeerText(status_);
    const char c = status_[0];
    if (c < '0' || c > '9') return 0;
    return c <= '3' ? 1 : -1;
}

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

int Sender::SendCommand(std::string_view command, int echoLevel) {
    FlushGathered();  // content never overtakes a command, nor the other way round
    const int result = Send(command.data(), static_cast<int>(command.size()));
    if (verbose >= echoLevel) echoText(command);
    return result;
}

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

Str Sender::EncodedWord(const Str& value) const {
    return EncodeHeaderWord(charset, quotedPrintable, Str(oneLine(value.view())));
}

Str Sender::DateHeaderValue(bool gmt) { return DateHeaderValueAt(gmt, std::time(nullptr)); }

Str Sender::DateHeaderValueAt(bool gmt, std::int64_t secondsSince1970) {
    const std::time_t when = static_cast<std::time_t>(secondsSince1970);
    std::tm t{};
    char text[96];
    if (gmt) {
        gmtime_r(&when, &t);
        std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kWeekdays[t.tm_wday],
                      t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        return Str(text);
    }
    localtime_r(&when, &t);
    const long offset = utcOffsetMinutes(t);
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
        bool separatorSeen = false;
        const std::vector<std::string> entries = splitRecipients(text.view(), separatorSeen);
        if (newsMode) {
            for (const std::string& entry : entries) {
                if (!groups.empty()) groups += ',';
                groups += entry;
            }
            return;
        }
        if (hideApplies && hide && separatorSeen) return;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // The ',' goes on every line that another written entry follows, so a left-out last
            // entry leaves no dangling ','.
            std::string line = k == 0 ? std::string(label) : std::string("\t");
            line += EncodedWord(Str(entries[k])).view();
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
        if (!value.empty()) SendHeaderLine("To: " + EncodedWord(value).str() + "\r\n");
    }
    for (const Str& value : cc) {
        if (!value.empty()) SendHeaderLine("Cc: " + EncodedWord(value).str() + "\r\n");
    }
    return 1;
}

int Sender::SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                        const char* body, std::uint32_t bodyLength, const Str& contentBase,
                        const Str& cc, const Str& bcc, const Str& errorsTo) {
    (void)bcc;  // never written into the headers
    BeginContent();
    expectedTotal = bodyLength;
    if (expectedTotal != 0) Progress(0);
    if (eightBit) quotedPrintable = 0;
    WriteRecipientHeaders(to, cc);
    return WriteHeadersAndBody(from, replyTo, subject, body, bodyLength, contentBase, errorsTo);
}

int Sender::SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to,
                               const Str& subject, const char* body, std::uint32_t bodyLength,
                               const Str& contentBase, const StrList& cc, const StrList& bcc,
                               const Str& errorsTo) {
    (void)bcc;
    BeginContent();
    expectedTotal = bodyLength;
    if (expectedTotal != 0) Progress(0);
    if (eightBit) quotedPrintable = 0;
    WriteRecipientHeaders(to, cc);
    return WriteHeadersAndBody(from, replyTo, subject, body, bodyLength, contentBase, errorsTo);
}

// ---- the header-and-body writer ----

int Sender::WriteHeadersAndBody(const Str& from, const Str& replyTo, const Str& subject,
                                const char* body, std::uint32_t bodyLength, const Str& contentBase,
                                const Str& errorsTo) {
    ReportProgress();
    if (!raw) {
        auto header = [this](const char* name, const Str& value) {
            if (!value.empty()) SendHeaderLine(std::string(name) + EncodedWord(value).str() + "\r\n");
        };
        header("From: ", from);
        if (!replyTo.empty()) {
            const std::string value = EncodedWord(replyTo).str();
            SendHeaderLine("Reply-To: " + value + "\r\n");
            SendHeaderLine("Originator: " + value + "\r\n");
            SendHeaderLine("Sender: " + value + "\r\n");
        }
        header("Errors-To: ", errorsTo);
        header("Subject: ", subject);
        header("Organization: ", organization);
        header("Sensitivity: ", sensitivity);
        if (mime) SendHeaderLine("MIME-Version: 1.0\r\n");
        WriteIdentityHeaders();
        if (priority != 0) {
            SendHeaderLine("X-Priority: " + std::to_string(priorityNumber(priority)) + " (" +
                           priorityWord(priority) + ")\r\n");
        }
        const Str& receiptAddress = replyTo.empty() ? from : replyTo;
        if (deliveryReceipt) SendHeaderLine("Return-Receipt-To: " + EncodedWord(receiptAddress).str() + "\r\n");
        if (readReceipt) {
            SendHeaderLine("Disposition-Notification-To: " + EncodedWord(receiptAddress).str() + "\r\n");
        }
        if (priority != 0) SendHeaderLine(std::string("Importance: ") + priorityWord(priority) + "\r\n");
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

int Sender::WriteSinglePartHeaders(const Str& contentBase) {
    const char* encoding = quotedPrintable ? "quoted-printable" : eightBit ? "8bit" : "7bit";
    if (mime && !uuencode) {
        if (html && !contentBase.empty()) SendHeaderLine("Content-Base: " + oneLine(contentBase.view()) + "\r\n");
        SendHeaderLine("Content-Type: " + oneLine(html ? "text/html" : contentType.view()) +
                       "; charset=" + oneLine(charset.view()) + "\r\n");
        // An HTML body takes the same encoding rule as any other text: 8-bit bytes are never
        // announced as 7bit.
        return SendHeaderLine(std::string("Content-Transfer-Encoding: ") + encoding + "\r\n");
    }
    SendHeaderLine("Content-Type: text/plain; charset=us-ascii\r\n");
    if (uuencode) return SendHeaderLine("Content-Transfer-Encoding: X-UUencode\r\n");
    return SendHeaderLine(eightBit ? "Content-Transfer-Encoding: 8bit\r\n"
                                   : "Content-Transfer-Encoding: 7bit\r\n");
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
