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
