// The calendar fields of an instant in UTC and in local time, with local time's offset, under
// zones that the C libraries of both systems read alike (a fixed offset, no saving).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/calendar_time.h"
#include "platform/process.h"

namespace {

TEST(CalendarTime, UtcFields) {
    struct Case { std::int64_t when; int year, month, day, hour, minute, second, weekday; };
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},
        {951782400, 2000, 2, 29, 0, 0, 0, 2},
        {1700000000, 2023, 11, 14, 22, 13, 20, 2},
    };
    for (const Case& c : cases) {
        const std::tm t = utcCalendarTime(c.when);
        EXPECT_EQ(t.tm_year + 1900, c.year) << c.when;
        EXPECT_EQ(t.tm_mon + 1, c.month) << c.when;
        EXPECT_EQ(t.tm_mday, c.day) << c.when;
        EXPECT_EQ(t.tm_hour, c.hour) << c.when;
        EXPECT_EQ(t.tm_min, c.minute) << c.when;
        EXPECT_EQ(t.tm_sec, c.second) << c.when;
        EXPECT_EQ(t.tm_wday, c.weekday) << c.when;
    }
}

TEST(CalendarTime, LocalFieldsAndOffsetFollowTheZone) {
    const std::optional<std::string> saved = environmentVariable("TZ");
    struct Case { const char* zone; long offset; int hour; };
    for (const Case& c : {Case{"UTC0", 0, 22}, Case{"EST5", -300, 17}, Case{"JST-9", 540, 7}}) {
        ASSERT_EQ(::setenv("TZ", c.zone, 1), 0);
        initTimeZone();
        long offset = 1;
        const std::tm t = localCalendarTime(1700000000, offset);
        EXPECT_EQ(offset, c.offset) << c.zone;
        EXPECT_EQ(t.tm_hour, c.hour) << c.zone;
    }
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    initTimeZone();
}

}  // namespace
