#include "shell/ApplicationRestart.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "events/LogBox.h"
#include "platform/DateTimeText.h"
#include "platform/LocalTime.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"
#include "server/ServerController.h"
#include "server/ServerOperations.h"

namespace identsrv {

namespace {

// Some 200 000 restarts: a larger file is no fault log of ours and is not read.
constexpr size_t kMaxFaultLogSize = size_t{4} << 20;

}  // namespace

bool AppendFaultLog(const std::filesystem::path& faultLog) {
    try {
        std::string text;
        std::error_code error;
        if (std::filesystem::exists(faultLog, error))
            text = ReadWholeFile(faultLog, kMaxFaultLogSize);
        if (error) return false;
        text += WriteDateTimeText(Now()) + "\r\n";
        WriteFileAtomically(faultLog, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TApplicationRestart::TApplicationRestart(
    TCustomBox& box, TServerController& controller, std::filesystem::path faultLog,
    std::function<void(const std::string&, const std::string&)> show,
    std::vector<std::string> arguments)
    : FBox(box),
      FController(controller),
      FFaultLog(std::move(faultLog)),
      FShow(std::move(show)),
      FArguments(std::move(arguments)) {}

void TApplicationRestart::Restart() {
    try {
        // Lines posted during the stop must not run the ring again, since its failed refresh is
        // what leads here.
        FBox.SetSyncEvent({});
        StopServer(&FController);
        // The connections close on the server's own threads; the new run needs the ports.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The wait serves the main dispatcher, if there is one, so that work posted to it during
        // the stop still gets done. After ten seconds the restart goes on even if the server is
        // not idle.
        while (FController.Mode() != smIdle && std::chrono::steady_clock::now() < deadline) {
            if (MainThreadDispatcher* dispatcher = MainDispatcher())
                dispatcher->ProcessPendingWork(std::chrono::milliseconds(10));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        AppendFaultLog(FFaultLog);
    } catch (const std::exception&) {
        // The restart goes on whatever failed before it.
    }
    FShow(kRestartTitle, kRestartText);
    RunSelfAgain(FArguments);
}

}  // namespace identsrv
