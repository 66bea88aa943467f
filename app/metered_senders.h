// The sender objects of the program entry that also show transfer progress: each writes the
// completed percentage to the meter file ("-meter:"), at most once per second, and draws the
// terminal's progress line for a large message.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/str.h"
#include <utility>

#include "progress_line.h"

#include "send/imap_uploader.h"
#include "send/nntp_client.h"
#include "send/smtp_client.h"

class ProgressMeter {
public:
    // Seconds since 1970; replaceable so that tests need not wait for the clock.
    using Clock = std::function<std::int64_t()>;

    explicit ProgressMeter(const Str& meterFile, Clock clock = {});

    // Writes "<percent>\n" over the meter file unless its name is empty or a write was already
    // attempted in this second (with always100, a percent of 100 is written even then). A file
    // that cannot be written is silently skipped: the meter is best effort. True when it tried.
    bool writeIfDue(std::int32_t percent, bool always100);

    const Str& meterFile() const noexcept { return meterFile_; }
    std::int64_t lastWrite() const noexcept { return lastWrite_; }

private:
    Str meterFile_;
    std::int64_t lastWrite_ = 0;  // time of the last write attempt
    Clock clock_;
};

// The progress line of the message being sent, for messages above kProgressSendMinimum: made
// when a message gets that large, ended when it is all written (the next message starts again).
class SendProgressLine {
public:
    void update(std::uint64_t done, std::uint64_t total);

private:
    std::optional<TransferProgress> line_;
};

// A protocol sender of the program entry that shows transfer progress in the meter file; the
// hook result is always 0. With always100 a final 100 is written even within the second of the
// previous write, so that the meter ends at 100 after every message (NNTP and IMAP upload); the
// SMTP meter has no such exception.
template <class Base, bool always100>
class MeteredSender : public Base {
public:
    explicit MeteredSender(const Str& meterFile, ProgressMeter::Clock clock = {})
        : meter_(meterFile, std::move(clock)) {}

    int Progress(std::int32_t percentage) override {
        meter_.writeIfDue(percentage, always100);
        terminal_.update(this->progressBytes, this->expectedTotal);
        return hookResult_;
    }

private:
    ProgressMeter meter_;
    SendProgressLine terminal_;
    std::int32_t hookResult_ = 0;
};

class MeteredSmtpClient : public MeteredSender<SmtpClient, false> {
    using MeteredSender::MeteredSender;
};
class MeteredNntpClient : public MeteredSender<NntpClient, true> {
    using MeteredSender::MeteredSender;
};
class MeteredImapUploader : public MeteredSender<ImapUploader, true> {
    using MeteredSender::MeteredSender;
};
