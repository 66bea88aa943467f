// The sender objects of the program entry that also show transfer progress: each writes the
// completed percentage to the meter file ("-meter:"), at most once per second. ProgressMeter is
// the shared meter logic; the metered NNTP and IMAP upload senders use it as well.
#pragma once

#include <cstdint>
#include <functional>

#include "base/str.h"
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

class MeteredSmtpClient : public SmtpClient {
public:
    explicit MeteredSmtpClient(const Str& meterFile, ProgressMeter::Clock clock = {});

    // Writes the meter; no exception for 100 (a final 100 within the second of the previous
    // write is not written). Always the hook result, 0.
    int Progress(std::int32_t percentage) override;

private:
    ProgressMeter meter_;
    std::int32_t hookResult_ = 0;
};
