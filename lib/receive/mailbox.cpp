// Mailbox base operations: the defaults every reader inherits (0: not supported), the base parts
// of Open and Disconnect, the current-message accessors with their fallback texts, and NextPart.
// Parse and the parser's sink live in mailbox_parse.cpp, the parser in the mime_* files.
#include "receive/mailbox.h"

#include <algorithm>
#include <string>

namespace {

// ContentType() shows at most this many characters of the media type.
constexpr std::size_t kMediaTypeLimit = 255;

Str orElse(const Str& value, const char* fallback) { return value.empty() ? Str(fallback) : value; }

}  // namespace

Mailbox::Mailbox() = default;

Mailbox::~Mailbox() = default;

int Mailbox::Open(const Str& hostText, const Str& portText, const Str& /*certificate*/, int /*connectLevel*/) {
    host = hostText;
    port = portText;
    response_.clear();
    int connected = Connect(hostText, portText);
    if (connected < 0) return connected;
    // Time spent connecting does not count against the greeting. This also lifts the given-up mark
    // of an earlier connection, which would make every read fail at once.
    StartAnswer();  // the greeting
    SendFirewallCommand();
    return 1;
}

int Mailbox::Disconnect() {
    ClearMessage();
    response_.clear();
    return Close();
}

// Pointers that NextPart and BodyText handed out lead into this storage and are dead afterwards.
// flags_, uid_, currentLength and the two encoding presets keep their values.
void Mailbox::ClearMessage() {
    parts_.clear();
    parts_.shrink_to_fit();
    nextPart_ = 0;
    bodyText_ = std::string();  // releases the storage of a large message
    priority_ = MessagePriority::None;
    incomplete_ = false;
    subject_ = from_ = replyTo_ = to_ = cc_ = date_ = notificationTo_ = sensitivity_ = Str();
    autoSubmitted_ = precedence_ = listId_ = xLoop_ = reportType_ = Str();
    contentType_ = Str();
    partName_ = Str();
    partStreamed_ = false;
}

void Mailbox::BeforeCommand() { StartAnswer(); }

// ---- the answer limits ----

void Mailbox::StartAnswer() noexcept {
    answerBytes_ = 0;
    answerGivenUp_ = false;
    answerStart_ = std::chrono::steady_clock::now();
}

int Mailbox::giveUpAnswer(const std::string& limit) {
    // From here on metered refuses every read until StartAnswer runs again, so the limit is
    // reported once. The error stream gets the text without the CRLF that response_ keeps.
    answerGivenUp_ = true;
    response_ = "The server's answer does not end: more than " + limit + ", given up";
    if (errorStream) errorStream(response_);
    response_ += "\r\n";
    Close();
    return -1;
}

bool Mailbox::AnswerCanTake(std::int64_t bytes) {
    // Compared by subtraction, so a huge announced size cannot overflow the sum. With a limit of
    // 100 and 90 bytes taken, 10 more pass and 11 do not.
    if (bytes <= answerByteLimit - answerBytes_) return true;
    giveUpAnswer(std::to_string(answerByteLimit) + " bytes");
    return false;
}

template <class Reader>
int Mailbox::metered(Reader read, bool consumes) {
    using Clock = std::chrono::steady_clock;
    const auto bytesText = [this] { return std::to_string(answerByteLimit) + " bytes"; };
    const auto secondsText = [this] {
        return std::to_string(answerSecondLimit) + (answerSecondLimit == 1 ? " second" : " seconds");
    };
    if (answerGivenUp_) return -1;  // said once; the connection is closed
    // Checked before the read, not after: the read that crosses the limit still delivers its
    // bytes, and the next one, even a peek, gives up.
    if (answerBytes_ >= answerByteLimit) return giveUpAnswer(bytesText());
    const Clock::time_point deadline = answerStart_ + std::chrono::seconds(std::max<std::int32_t>(answerSecondLimit, 0));
    // Rounded up, so 0.2 seconds left still allow a wait of 1, and 0 or less means that the
    // deadline is reached.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    if (left <= 0) return giveUpAnswer(secondsText());
    const std::int32_t saved = timeout;
    // With 25 seconds left, a time-out of 60 is cut to 25, one of 10 stands, and a negative one is
    // replaced by the time left.
    const bool cut = timeout < 0 || timeout > left;
    if (cut) timeout = static_cast<std::int32_t>(left);
    const int got = read();
    timeout = saved;
    if (got > 0) {
        // A peeked byte is counted when it is read, so it is not charged twice.
        if (consumes) answerBytes_ += got;
    } else if (cut && Clock::now() >= deadline) {
        return giveUpAnswer(secondsText());  // the wait ended at the answer's deadline
    }
    return got;
}

int Mailbox::Read(char* buffer, int size) {
    // The qualified call reaches the connection's own read; unqualified, it would be this override
    // again and recurse without end.
    return metered([&] { return TcpClient::Read(buffer, size); }, true);
}

int Mailbox::ReadLine(char* buffer, int size) {
    return metered([&] { return TcpClient::ReadLine(buffer, size); }, true);
}

int Mailbox::PeekByte(char& out) {
    return metered([&] { return TcpClient::PeekByte(out); }, false);
}

int Mailbox::Login(const Str&, const Str&) { return 0; }
int Mailbox::MessageCount() { return 0; }
int Mailbox::DeleteMessage(int) { return 0; }
int Mailbox::UndeleteMessage(int) { return 0; }
int Mailbox::Purge() { return 1; }

// Borrows retrieveMode for one call of the virtual Retrieve, so a reader that honours the mode
// there needs no separate header code; the earlier mode is put back for the next retrieval.
int Mailbox::RetrieveHeaders(int n) {
    const std::int32_t saved = retrieveMode;
    retrieveMode = 1;
    int result = Retrieve(n);
    retrieveMode = saved;
    return result;
}

int Mailbox::Retrieve(int) { return 0; }
int Mailbox::Sort(const Str&, const Str&) { return 0; }
int Mailbox::MessageSize(int) { return 0; }
int Mailbox::FirstUnseen() { return 0; }
int Mailbox::RecentCount() { return 0; }
int Mailbox::UidValidity() { return 0; }
int Mailbox::UidNext() { return 0; }
int Mailbox::MessageUid(int) { return 0; }
int Mailbox::ResultUid(int) { return 0; }
int Mailbox::CurrentMessageId() { return currentMessage; }
Str Mailbox::MessageFlags() { return Str("\\Seen"); }
int Mailbox::ListFolders(const Str&) { return 0; }
int Mailbox::CreateFolder(const Str&) { return 0; }
int Mailbox::SelectFolder(const Str&) { return 0; }
int Mailbox::RenameFolder(const Str&, const Str&) { return 0; }
int Mailbox::CopyMessage(int, const Str&, int) { return 0; }
int Mailbox::MoveMessage(int, const Str&) { return 0; }
int Mailbox::DeleteFolder(const Str&) { return 0; }
int Mailbox::NextFolder(Str&) { return 0; }
int Mailbox::ReadStatus() { return 0; }

// With two parts the calls give first, second, null, first; with none, always null. The pointer
// leads into parts_ and holds only until the list changes. contentType_ is overwritten, so after a
// walk ContentType tells the last part's type, no longer the message's.
const char* Mailbox::NextPart() {
    if (nextPart_ >= parts_.size()) {
        // After the last part: nothing changes, and the next call starts at the first part again.
        nextPart_ = 0;
        return nullptr;
    }
    const MessagePart& part = parts_[nextPart_++];
    currentLength = static_cast<std::int64_t>(part.data.size());
    partStreamed_ = part.streamed;
    partName_ = part.name.isNull() ? Str("") : part.name;
    contentType_ = part.contentType.isNull() ? Str("") : part.contentType;
    return part.data.c_str();
}

Str Mailbox::ContentType() const {
    // A part without a content type leaves "" here after NextPart, and so reads as text/plain too.
    if (contentType_.empty()) return Str("text/plain");
    std::string_view type = contentType_.view();
    // Without a delimiter the search gives npos and the limit wins; the second minimum then keeps
    // a short value whole. "text/html; charset=utf-8" ends at 9, giving "text/html".
    std::size_t end = std::min(type.find_first_of(";\r\n"), kMediaTypeLimit);
    return Str(type.substr(0, std::min(end, type.size())));
}

Str Mailbox::Subject() const { return orElse(subject_, "[no subject]"); }
Str Mailbox::To() const { return orElse(to_, "[unknown]"); }
Str Mailbox::Cc() const { return orElse(cc_, ""); }
// From and ReplyTo stand in for each other through the fields, not the accessors, which would call
// each other without end when both are empty.
Str Mailbox::From() const { return orElse(from_.empty() ? replyTo_ : from_, "[unknown]"); }
Str Mailbox::ReplyTo() const { return orElse(replyTo_.empty() ? from_ : replyTo_, "[unknown]"); }
Str Mailbox::Date() const { return orElse(date_, "[unknown]"); }
Str Mailbox::PartName() const { return orElse(partName_, ""); }
Str Mailbox::NotificationTo() const { return orElse(notificationTo_, ""); }
Str Mailbox::Sensitivity() const { return orElse(sensitivity_, ""); }
Str Mailbox::AutoSubmitted() const { return orElse(autoSubmitted_, ""); }
Str Mailbox::Precedence() const { return orElse(precedence_, ""); }
Str Mailbox::ListId() const { return orElse(listId_, ""); }
Str Mailbox::XLoop() const { return orElse(xLoop_, ""); }
Str Mailbox::ReportType() const { return orElse(reportType_, ""); }

Str Mailbox::PriorityText() const { return Str(priorityName(priority_)); }
