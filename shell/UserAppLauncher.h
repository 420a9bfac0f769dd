// Launches the user application by its schedule: every 16th one-second tick asks the schedule
// whether the application is due and, if so, starts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry/TimeTable.h"

namespace identsrv {

class TUserAppLauncher {
  public:
    explicit TUserAppLauncher(TUserApplicationTimeTable& schedule) : FSchedule(schedule) {}

    // One tick. A launch that fails is reported in the event log, each time; a schedule whose
    // days of the month do not parse is reported there once for each such text.
    void OnTick();

    static constexpr uint32_t kTicksPerCheck = 16;

  private:
    TUserApplicationTimeTable& FSchedule;
    uint32_t FTicks = 0;
    // The days-of-month text last reported as unreadable.
    std::optional<std::string> FReportedDays;
};

}  // namespace identsrv
