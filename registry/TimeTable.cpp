/*
 * Decides whether a schedule applies at a given local time and, for the user application, starts
 * its program. The base check tests the day first, then the time window. The derived check puts
 * its own conditions ahead of that base check. Execute does not consult Executable, so the
 * decision to launch rests with the caller.
 */
#include "registry/TimeTable.h"

#include <cmath>
#include <filesystem>

#include "registry/IntList.h"

namespace identsrv {

const std::array<const char*, 8> kTypeOfDayTexts = {
    "Ежедневно",    "По понедельникам", "По вторникам", "По средам",
    "По четвергам", "По пятницам",      "По субботам",  "По воскресным дням",
};

const char* TypeOfDayText(TTypeOfDay value) {
    return value < kTypeOfDayTexts.size() ? kTypeOfDayTexts[value] : "";
}

namespace {

// A time of day (or any day count) in whole milliseconds.
int64_t WholeMilliseconds(double days) {
    const double ms = std::round(days * kMsPerDay);
    // The comparison is negated because every ordered comparison with NaN is false; the two limits
    // keep the value within int64_t, outside which the cast would be undefined.
    if (!(ms > -9.0e18))  // also NaN
        return INT64_MIN;
    if (ms > 9.0e18) return INT64_MAX;
    return static_cast<int64_t>(ms);
}

}  // namespace

void TCustomTimeTable::Clear() {
    FNumsOfMonth.clear();
    FTypeOfDay = ptEveryDay;
    FCheckByDayWeek = false;
    FTimeAfter = 0;
    FTimeBefore = 0;
}

bool TCustomTimeTable::Executable(const TSystemTime& now) {
    FLocalTime = now;

    bool dayApplies;
    // DayOfWeek counts Sunday as 0 while ptSunday is 7, so Sunday gets its own branch; Monday to
    // Saturday match their enum values 1 to 6.
    if (FCheckByDayWeek) {
        if (FTypeOfDay == ptEveryDay)
            dayApplies = true;
        else if (FLocalTime.DayOfWeek == 0)
            dayApplies = FTypeOfDay == ptSunday;
        else
            dayApplies = FTypeOfDay == FLocalTime.DayOfWeek;
    } else {
        const TIntList days(FNumsOfMonth);
        dayApplies = days.Count() > 0 && days.IndexOf(FLocalTime.Day) >= 0;
    }
    if (!dayApplies) return false;

    const int64_t start = WholeMilliseconds(FTimeBefore);
    const int64_t end = WholeMilliseconds(FTimeAfter);
    if (start == end) return true;
    // Milliseconds since midnight: 12:30:15.250 gives 45,015,250.
    const int64_t t =
        ((int64_t{FLocalTime.Hour} * 60 + FLocalTime.Minute) * 60 + FLocalTime.Second) * 1000 +
        FLocalTime.Milliseconds;
    return start <= t && t < end;
}

void TUserApplicationTimeTable::Clear() {
    TCustomTimeTable::Clear();
    FEnabled = false;
    FExeName.clear();
    FExePath.clear();
    FExeCommand.clear();
}

bool TUserApplicationTimeTable::Executable(const TSystemTime& now) {
    // Returning early leaves FLocalTime as it was, since only the base check stores it.
    if (!FEnabled || FExeName.empty()) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(FExeName, ec);  // follows links
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return false;
    if (ProgramRunning()) return false;
    return TCustomTimeTable::Executable(now);
}

TLaunchResult TUserApplicationTimeTable::Execute() const {
    return LaunchProgram(FExeName, FExeCommand, FExePath);
}

}  // namespace identsrv
