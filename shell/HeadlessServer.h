// The server without a window: start-up as the console's (settings, single instance, project,
// user application schedule), the server started at once, every event-log and modem-log line on
// standard output, balloons and message texts on standard error, stopped by the stop signals
// (TStopSignals).
#pragma once

#include <string>
#include <vector>

namespace identsrv {

struct THeadlessOptions {
    std::string ProjectFile;             // empty: the settings' AutoLoad project
    std::string AdminPasswordFile;       // empty: no administrator level asked for
    std::vector<std::string> Arguments;  // the command line, for a restart
};

inline constexpr int kExitFailure = 1;
inline constexpr int kExitAlreadyRunning = 2;

// Runs until a stop signal; the exit code: 0 after a clean stop (the settings file saved),
// kExitFailure when the project could not be read, the server could not start or the settings
// could not be saved at the stop,
// kExitAlreadyRunning when another copy runs and the settings allow no second one.
int RunHeadless(const THeadlessOptions& options);

}  // namespace identsrv
