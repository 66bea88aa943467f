// The calendar fields of an instant, in UTC or in local time, with local time's offset from UTC
// as the C library knows it for that instant (time-zone rules included).
#pragma once

#include <cstdint>
#include <ctime>

// The instant's fields in UTC.
std::tm utcCalendarTime(std::int64_t secondsSince1970);

// The instant's fields in local time; offsetMinutes is local time minus UTC, in minutes east.
std::tm localCalendarTime(std::int64_t secondsSince1970, long& offsetMinutes);
