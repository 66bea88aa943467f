/*
 * Forwards each progress percentage of a news or IMAP upload to the meter, with 100 exempt from
 * its once-per-second limit, and answers the sender with the constant hook result.
 */
#include "metered_news_imap.h"

#include <utility>

MeteredNntpClient::MeteredNntpClient(const Str& meterFile, ProgressMeter::Clock clock)
    : meter_(meterFile, std::move(clock)) {}

int MeteredNntpClient::Progress(std::int32_t percentage) {
    meter_.writeIfDue(percentage, true);
    return hookResult_;
}

MeteredImapUploader::MeteredImapUploader(const Str& meterFile, ProgressMeter::Clock clock)
    : meter_(meterFile, std::move(clock)) {}

int MeteredImapUploader::Progress(std::int32_t percentage) {
    meter_.writeIfDue(percentage, true);
    return hookResult_;
}
