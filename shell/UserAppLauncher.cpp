/*
 * Thins ticks out to schedule checks; failed launches and schedule exceptions become error lines.
 */
#include "shell/UserAppLauncher.h"

#include <exception>

#include "registry/LogBoxPost.h"

namespace identsrv {

void TUserAppLauncher::OnTick() {
    // Counting before the test puts checks on ticks 16, 32, 48.
    if (++FTicks % kTicksPerCheck != 0) return;
    try {
        if (!FSchedule.Executable()) return;
        // A due launch forgets the reported text, so its return is reported anew.
        FReportedDays.reset();
        const TLaunchResult result = FSchedule.Execute();
        if (!result) AddToLogBox(result.Message, lbError);
    } catch (const std::exception& e) {
        // Reported once, not every 16 seconds, until the text changes.
        if (FReportedDays == FSchedule.NumsOfMonth()) return;
        FReportedDays = FSchedule.NumsOfMonth();
        AddToLogBox("Пользовательское приложение не запускается: дни месяца \"" +
                        FSchedule.NumsOfMonth() + "\" в расписании: " + e.what(),
                    lbError);
    }
}

}  // namespace identsrv
