// The progress line of a receive job's message loop: the bytes the mailbox reads (watched_mailbox.h)
// against the sizes of the messages in the range, where the mailbox already knows them (the
// POP3 LIST and IMAP RFC822.SIZE answers of the login, the files' sizes on disk). Asks the
// server nothing. Drawn only for jobs that read whole messages, not for header listings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "progress_line.h"

struct ReceiveRun;

class DownloadProgress {
public:
    // For the messages first to last of the run's mailbox.
    DownloadProgress(const ReceiveRun& run, std::int64_t first, std::int64_t last);
    ~DownloadProgress();
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    // Message n is next. The line is first drawn here, with the first message's number.
    void message(std::int64_t n);

private:
    std::optional<TransferProgress> line_;
    bool shows_ = false;
    std::uint64_t total_ = 0;
    std::int64_t last_ = 0;
    std::string verb_;
};
