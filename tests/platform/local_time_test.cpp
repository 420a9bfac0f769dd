// Local time as days since 30.12.1899.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/LocalTime.h"

namespace identsrv {
namespace {

// DayOfWeek is not an argument and is not set here, so tests that check the weekday carry it
// separately.
TSystemTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0,
               uint16_t ms = 0) {
    TSystemTime t;
    t.Year = y;
    t.Month = mo;
    t.Day = d;
    t.Hour = h;
    t.Minute = mi;
    t.Second = s;
    t.Milliseconds = ms;
    return t;
}

TEST(LocalTime, DaysOfKnownDates) {
    // Before day 0 the fraction still counts forward from midnight: -1.25 is day -1, 29.12.1899,
    // plus 0.25 of a day, so 06:00. Weekdays count from Sunday as 0.
    const struct {
        TSystemTime t;
        double days;
        uint16_t dayOfWeek;
    } cases[] = {
        {At(1899, 12, 30), 0.0, 6},
        {At(1970, 1, 1), 25569.0, 4},
        {At(2023, 12, 14, 9, 5), 45274.0 + (9 * 60 + 5) / 1440.0, 4},
        {At(2024, 2, 29, 12), 45351.5, 4},
        {At(1899, 12, 29, 6), -1.25, 5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SystemTimeToDays(c.t), c.days, 1e-9);
        // Converts the literal day count, not the result above, so an error in one direction
        // cannot cancel one in the other.
        const TSystemTime back = DaysToSystemTime(c.days);
        EXPECT_EQ(back.Year, c.t.Year);
        EXPECT_EQ(back.Month, c.t.Month);
        EXPECT_EQ(back.Day, c.t.Day);
        EXPECT_EQ(back.Hour, c.t.Hour);
        EXPECT_EQ(back.Minute, c.t.Minute);
        EXPECT_EQ(back.DayOfWeek, c.dayOfWeek);
    }
}

TEST(LocalTime, MillisecondsRoundAndCarryIntoTheNextDay) {
    // A double near 45291 cannot hold every millisecond exactly; cutting off instead of rounding
    // could turn 999 into 998.
    const TSystemTime t = DaysToSystemTime(SystemTimeToDays(At(2023, 12, 31, 23, 59, 59, 999)));
    EXPECT_EQ(t.Milliseconds, 999);
    // Day 45291 is 31.12.2023. At 0.4 ms before midnight the time rounds up to a full day, which
    // must carry through day, month and year.
    const TSystemTime carried = DaysToSystemTime(45291.0 + (kMsPerDay - 0.4) / kMsPerDay);
    EXPECT_EQ(carried.Year, 2024);
    EXPECT_EQ(carried.Day, 1);
    EXPECT_EQ(carried.Hour, 0);
    EXPECT_EQ(MillisecondsBetween(45291.0, 45291.5), 43'200'000.0);
    EXPECT_NEAR(TimeOfDay(8, 0) * kMsPerDay, 8 * 3'600'000.0, 1e-6);
}

TEST(LocalTime, NowAgreesWithTheBrokenDownClock) {
    const double before = SystemTimeToDays(LocalSystemTime());
    const double now = Now();
    const double after = SystemTimeToDays(LocalSystemTime());
    // The slack of 1e-8 days is about 0.86 ms.
    EXPECT_LE(before - 1e-8, now);
    EXPECT_LE(now, after + 1e-8);
}

// The broken-down local time of clock readings around summer-time changes, asked in an order that
// jumps back and forth, agrees with the C library's.
TEST(LocalTime, ClockReadingsAroundSummerTimeChangesAgreeWithTheCLibrary) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv below may invalidate the text getenv returned; afterwards the pointer
    // only tells whether TZ was set.
    const std::string before = saved ? saved : "";
    // POSIX zone offsets count westwards, so CET-1 is UTC+1. The first two cases are one second
    // apart, yet local time goes from 01:59:59 to 03:00:00.
    const struct {
        const char* zone;
        time_t utc;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774745999},  // 2026-03-29 00:59:59 UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774746000},  // summer time begins
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1792890000},  // 2026-10-25 01:00:00 UTC, it ends
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1792889999},
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1791045000},  // 2026-10-03 16:30 UTC, it begins
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1791044940},
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", -86400 * 365 - 1},  // before 1970
        {"UTC0", 0},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        tm expected{};
        localtime_r(&c.utc, &expected);
        // Nanoseconds count forward even from negative seconds, so 250 ms is expected before 1970
        // too.
        const TSystemTime t = LocalSystemTimeOf(timespec{c.utc, 250'000'000});
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.utc));
        EXPECT_EQ(t.Year, expected.tm_year + 1900);
        EXPECT_EQ(t.Month, expected.tm_mon + 1);
        EXPECT_EQ(t.Day, expected.tm_mday);
        EXPECT_EQ(t.DayOfWeek, expected.tm_wday);
        EXPECT_EQ(t.Hour, expected.tm_hour);
        EXPECT_EQ(t.Minute, expected.tm_min);
        EXPECT_EQ(t.Second, expected.tm_sec);
        EXPECT_EQ(t.Milliseconds, 250);
    }
    // EXPECT checks don't leave the test, so a failed case still reaches this restoration of the
    // process-wide zone.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace identsrv
