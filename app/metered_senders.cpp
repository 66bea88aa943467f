#include "metered_senders.h"

#include <string>
#include <utility>

#include "platform/directory.h"
#include "platform/whole_file.h"

ProgressMeter::ProgressMeter(const Str& meterFile, Clock clock)
    : meterFile_(meterFile), clock_(clock ? std::move(clock) : Clock(currentTime)) {}

bool ProgressMeter::writeIfDue(std::int32_t percent, bool always100) {
    if (meterFile_.empty()) return false;
    std::int64_t now = clock_();
    if (now == lastWrite_ && !(always100 && percent == 100)) return false;
    writeWholeFile(meterFile_.str(), std::to_string(percent) + "\n");  // best effort
    lastWrite_ = now;
    return true;
}

void SendProgressLine::update(std::uint64_t done, std::uint64_t total) {
    if (!progressLineAllowed() || total < kProgressSendMinimum) {
        line_.reset();
        return;
    }
    if (line_ && done < line_->done()) line_.reset();  // the next message (or copy) has begun
    if (!line_) {
        if (done >= total) return;  // the end of a message already shown (or too quick to show)
        line_.emplace("Sending", total);
    }
    line_->setTotal(total);
    line_->setDone(done);
    if (done >= total) line_.reset();
}
