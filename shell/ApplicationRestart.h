// The restart after a failed refresh of the console: the ring stops, the server stops, a line
// goes to the fault log, the operator is told, and the program runs again in this process.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "events/MonitorRing.h"

namespace identsrv {

class TCustomBox;
class TServerController;

inline constexpr const char* kRestartText = "Необходима перезагрузка приложения!";
inline constexpr const char* kRestartTitle = "Фатальная ошибка";

// Appends a line of the current local date and time, ended by CR LF, to the fault log, creating
// it when missing; the file is replaced whole, so that a crash never leaves half a line. False
// when it cannot be written or is larger than 4 MiB.
bool AppendFaultLog(const std::filesystem::path& faultLog);

class TApplicationRestart {
  public:
    // show tells the operator (title, text); arguments are the command line the program runs
    // again with.
    TApplicationRestart(TCustomBox& box, TServerController& controller,
                        std::filesystem::path faultLog,
                        std::function<void(const std::string&, const std::string&)> show,
                        std::vector<std::string> arguments);

    [[noreturn]] void Restart();

  private:
    TCustomBox& FBox;
    TServerController& FController;
    const std::filesystem::path FFaultLog;
    const std::function<void(const std::string&, const std::string&)> FShow;
    const std::vector<std::string> FArguments;
};

}  // namespace identsrv
