// The server without a window: the engine started on a project, every event-log and modem-log
// line on standard output, balloons on standard error, stopped by SIGINT or SIGTERM.
#pragma once

#include <string>

namespace identsrv {

struct THeadlessOptions {
    std::string ProjectFile;
};

// Runs until a stop signal; the exit code: 0 after a clean stop, 1 when the project could not be
// read or the server could not start.
int RunHeadless(const THeadlessOptions& options);

}  // namespace identsrv
