/*
 * Counts ticks and, on each sixteenth, starts the user application if its schedule says so.
 */
#include "shell/UserAppLauncher.h"

#include <cstdio>
#include <exception>

#include "registry/LogBoxPost.h"

namespace identsrv {

void TUserAppLauncher::OnTick() {
    // Counting before the test puts the first check on tick 16.
    if (++FTicks % kTicksPerCheck != 0) return;
    try {
        if (!FSchedule.Executable()) return;
        const TLaunchResult result = FSchedule.Execute();
        if (!result) AddToLogBox(result.Message, lbError);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
    }
}

}  // namespace identsrv
