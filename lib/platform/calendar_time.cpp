#include "platform/calendar_time.h"

std::tm utcCalendarTime(std::int64_t secondsSince1970) {
    const std::time_t when = static_cast<std::time_t>(secondsSince1970);
    std::tm fields{};
#ifdef _WIN32
    ::gmtime_s(&fields, &when);
#else
    ::gmtime_r(&when, &fields);
#endif
    return fields;
}

std::tm localCalendarTime(std::int64_t secondsSince1970, long& offsetMinutes) {
    const std::time_t when = static_cast<std::time_t>(secondsSince1970);
    std::tm fields{};
#ifdef _WIN32
    ::localtime_s(&fields, &when);
    // Windows' tm has no offset field: the local fields read as UTC, less the instant itself.
    // Exact wherever the saving is not one hour too (Lord Howe Island saves half an hour).
    std::tm copy = fields;
    const std::time_t asUtc = ::_mkgmtime(&copy);
    offsetMinutes = asUtc == static_cast<std::time_t>(-1) ? 0 : static_cast<long>((asUtc - when) / 60);
#else
    ::localtime_r(&when, &fields);
    // tm_gmtoff rather than the difference of two mktime results plus an hour when daylight
    // saving is on: that arithmetic is wrong wherever the saving is not one hour (Lord Howe
    // Island saves half an hour) and around the changes themselves.
    offsetMinutes = fields.tm_gmtoff / 60;
#endif
    return fields;
}
