// Local date and time as the system keeps it: days since 30.12.1899 in a double (the fraction is
// the time of day), the broken-down local time record, and the clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace identsrv {

// Broken-down local time; DayOfWeek is 0 for Sunday to 6 for Saturday.
struct TSystemTime {
    uint16_t Year = 1899;
    uint16_t Month = 12;
    uint16_t DayOfWeek = 6;
    uint16_t Day = 30;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

constexpr double kMsPerDay = 86'400'000.0;

// The local time now.
TSystemTime LocalSystemTime();
// The local time of a reading of the system clock.
TSystemTime LocalSystemTimeOf(const timespec& clock);
// The local time now as days.
double Now();

// Days of a broken-down time; DayOfWeek is not read.
double SystemTimeToDays(const TSystemTime& t);
// Broken-down time of a day count (DayOfWeek filled in); the time is rounded to milliseconds.
TSystemTime DaysToSystemTime(double days);
// Time of day as a fraction of a day.
double TimeOfDay(uint16_t hour, uint16_t minute, uint16_t second = 0, uint16_t ms = 0);
// Milliseconds from t1 to t2.
double MillisecondsBetween(double t1, double t2);

}  // namespace identsrv
