#include "platform/LocalTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace identsrv {

namespace {

using namespace std::chrono;

// Day 0 of the day count.
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

// How far local time is ahead of UTC at the instant. localtime_r takes the C library's time zone
// lock on every call, which the I/O threads stamping relayed chunks would contend for; the offset
// only changes at whole minutes, so each thread asks once for every minute it stamps.
int64_t LocalOffsetSeconds(time_t utc) {
    // Minutes start at multiples of 60, so the first call of a thread always looks up.
    thread_local time_t minute = 1;
    thread_local int64_t offset = 0;
    const time_t start = utc - ((utc % 60) + 60) % 60;
    if (start != minute) {
        tm local{};
        localtime_r(&utc, &local);
        offset = local.tm_gmtoff;
        minute = start;
    }
    return offset;
}

}  // namespace

TSystemTime LocalSystemTime() {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    return LocalSystemTimeOf(clock);
}

TSystemTime LocalSystemTimeOf(const timespec& clock) {
    const int64_t local = clock.tv_sec + LocalOffsetSeconds(clock.tv_sec);
    const auto day = floor<days>(seconds{local});
    const int64_t second = local - duration_cast<seconds>(day).count();
    const year_month_day ymd{sys_days{day}};
    TSystemTime t;
    t.Year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.Month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    t.DayOfWeek = static_cast<uint16_t>(weekday{sys_days{day}}.c_encoding());
    t.Day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    t.Hour = static_cast<uint16_t>(second / 3600);
    t.Minute = static_cast<uint16_t>(second / 60 % 60);
    t.Second = static_cast<uint16_t>(second % 60);
    t.Milliseconds = static_cast<uint16_t>(clock.tv_nsec / 1'000'000);
    return t;
}

double Now() {
    return SystemTimeToDays(LocalSystemTime());
}

double TimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms) {
    // 6:00 is 21,600,000 ms, and divided by 86,400,000 that is 0.25.
    return ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 / kMsPerDay + ms / kMsPerDay;
}

double SystemTimeToDays(const TSystemTime& t) {
    const sys_days date = year{t.Year} / month{t.Month} / day{t.Day};
    const double days = static_cast<double>((date - kEpoch).count());
    const double time = TimeOfDay(t.Hour, t.Minute, t.Second, t.Milliseconds);
    // Before day 0 the time of day still counts forwards from the date's midnight.
    return days >= 0 ? days + time : days - time;
}

// The value must be finite; the casts to integers have no defined result for infinity or NaN.
TSystemTime DaysToSystemTime(double value) {
    // Truncation towards zero keeps the date apart from the time before day 0 as well: -1.25 is
    // day -1 and 0.25, so 29.12.1899 6:00.
    const double wholeDays = std::trunc(value);
    auto ms = static_cast<int64_t>(std::llround(std::fabs(value - wholeDays) * kMsPerDay));
    auto dayCount = static_cast<int64_t>(wholeDays);
    // Rounding can fill a whole day: 0.9999999999 gives 86,400,000 ms, which becomes day 1 at 0:00
    // and not an hour 24.
    if (ms >= static_cast<int64_t>(kMsPerDay)) {
        ms -= static_cast<int64_t>(kMsPerDay);
        dayCount += value >= 0 ? 1 : -1;
    }
    const sys_days date = kEpoch + days{dayCount};
    const year_month_day ymd{date};
    TSystemTime t;
    t.Year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.Month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    t.Day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    t.DayOfWeek = static_cast<uint16_t>(weekday{date}.c_encoding());
    t.Hour = static_cast<uint16_t>(ms / 3'600'000);
    t.Minute = static_cast<uint16_t>(ms / 60'000 % 60);
    t.Second = static_cast<uint16_t>(ms / 1000 % 60);
    t.Milliseconds = static_cast<uint16_t>(ms % 1000);
    return t;
}

double MillisecondsBetween(double t1, double t2) {
    return (t2 - t1) * kMsPerDay;
}

}  // namespace identsrv
