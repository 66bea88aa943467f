#include "receive/file_mailbox.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/directory_lister.h"

// ---- MessageFileReader ----------------------------------------------------------------------------

MessageFileReader::MessageFileReader(const Str& path)
    : file_(path.view()), block_(std::make_unique<char[]>(kBlockSize)) {}

bool MessageFileReader::fill() {
    if (begin_ < end_) return true;
    begin_ = end_ = 0;
    if (ended_ || !file_.isOpen()) return false;
    const long got = file_.read(block_.get(), kBlockSize);
    // A read error ends the message like the end of the file: the parser sees input end early.
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    if (static_cast<std::size_t>(got) < kBlockSize) ended_ = true;  // read() fills all it can
    end_ = static_cast<std::size_t>(got);
    return true;
}

int MessageFileReader::ReadLine(char* buffer, int size) {
    if (size <= 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(size);
    std::size_t stored = 0;
    while (stored < wanted && fill()) {
        const std::size_t available = std::min(end_ - begin_, wanted - stored);
        const char* start = block_.get() + begin_;
        const void* lineFeed = std::memchr(start, '\n', available);
        const std::size_t take =
            lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) + 1 : available;
        std::memcpy(buffer + stored, start, take);
        begin_ += take;
        stored += take;
        if (lineFeed) break;
    }
    if (stored == 0) return -1;
    if (stored < wanted) buffer[stored] = '\0';
    return static_cast<int>(stored);
}

int MessageFileReader::PeekByte(char& out) {
    if (!fill()) return 0;
    out = block_[begin_];
    return 1;
}

int MessageFileReader::Read(char* buffer, int size) {
    if (size <= 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(size);
    std::size_t copied = 0;
    while (copied < wanted && fill()) {
        const std::size_t take = std::min(end_ - begin_, wanted - copied);
        std::memcpy(buffer + copied, block_.get() + begin_, take);
        begin_ += take;
        copied += take;
    }
    return static_cast<int>(copied);
}

// ---- FileMailbox ----------------------------------------------------------------------------------

namespace {

// The folder text without trailing separators ("mail/" and "mail" name the same folder; "/" stays).
Str folderOf(const Str& path) {
    std::string_view folder = path.view();
    while (folder.size() > 1 && folder.back() == kPathSeparator) folder.remove_suffix(1);
    return Str(folder);
}

}  // namespace

FileMailbox::FileMailbox() = default;
FileMailbox::~FileMailbox() = default;

int FileMailbox::Read(char* buffer, int size) { return input_ ? input_->Read(buffer, size) : 0; }

int FileMailbox::PeekByte(char& out) { return input_ ? input_->PeekByte(out) : 0; }

int FileMailbox::ReadLine(char* buffer, int size) { return input_ ? input_->ReadLine(buffer, size) : 0; }

int FileMailbox::Open(const Str& path, const Str& pattern, const Str& certificate, int connectLevel) {
    (void)certificate;
    (void)connectLevel;
    input_.reset();
    files_.clear();
    host = path;
    port = pattern;
    response_.clear();
    currentMessage = 0;
    currentLength = 0;
    if (pattern.empty()) {
        files_.push_back(path);
    } else {
        // An empty path is the current folder (never the root).
        std::string search = folderOf(path).str();
        if (!search.empty() && search.back() != kPathSeparator) search += kPathSeparator;
        search += '*';
        search += pattern.view();
        DirectoryLister lister(false, false);
        lister.Scan(search, 0, 0);
        FileRecord record;
        while (lister.Next(record)) files_.push_back(record.path);
        // The system's listing order is arbitrary on most file systems; name order makes message
        // numbers the same in every run.
        std::sort(files_.begin(), files_.end(), [](const Str& a, const Str& b) { return a.view() < b.view(); });
    }
    messageCount = static_cast<std::int32_t>(files_.size());
    // The mailbox size, as a POP3 login learns it: the summary line reports it.
    for (const Str& file : files_) currentLength += static_cast<std::int64_t>(fileSize(file.view()).value_or(0));
    return 1;
}

int FileMailbox::MessageCount() { return messageCount; }

int FileMailbox::Retrieve(int n) {
    if (n < 1 || static_cast<std::size_t>(n) > files_.size()) return -1;
    const Str& path = files_[static_cast<std::size_t>(n) - 1];
    input_ = std::make_unique<MessageFileReader>(path);
    const std::optional<std::uint64_t> size = input_->isOpen() ? fileSize(path.view()) : std::nullopt;
    const std::int64_t length = size ? static_cast<std::int64_t>(*size) : 0;
    currentLength = length;
    // Parsed also when the file can't be read, so the previous message does not stay current.
    const int result = Parse(length, 0);
    input_.reset();
    currentMessage = n;
    return size ? result : 0;
}
