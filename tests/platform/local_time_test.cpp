// Local time as days since 30.12.1899.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/LocalTime.h"

namespace identsrv {
namespace {

// The day of the week is not filled in, so the cases below carry the expected one separately.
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
    // Before day 0 the whole part counts days backwards while the fraction still runs forwards
    // from midnight: -1.25 is day -1 at 0.25, 29.12.1899 06:00, and not 18:00.
    for (const auto& c : cases) {
        // 1e-9 of a day is under a tenth of a millisecond.
        EXPECT_NEAR(SystemTimeToDays(c.t), c.days, 1e-9);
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
    const TSystemTime t = DaysToSystemTime(SystemTimeToDays(At(2023, 12, 31, 23, 59, 59, 999)));
    EXPECT_EQ(t.Milliseconds, 999);
    // Day 45291 is 31.12.2023. The time is 0.4 ms short of midnight, so rounding gives a full day,
    // which must carry through day, month and year.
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
    // The broken-down clock has whole milliseconds, so the order is checked with 1e-8 of a day,
    // about 0.86 ms, to spare.
    EXPECT_LE(before - 1e-8, now);
    EXPECT_LE(now, after + 1e-8);
}

}  // namespace
}  // namespace identsrv
