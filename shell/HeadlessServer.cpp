#include "shell/HeadlessServer.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "events/LogBox.h"
#include "platform/DateTimeText.h"
#include "platform/MainThreadDispatcher.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/ServerOperations.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// Prints the log lines of every entry that is due; the other entries are let go.
void PrintDueEntries(TStringBox& box) {
    while (const auto item = box.ExtractFirst()) {
        const int32_t type = item->LogBoxType();
        const bool logLine = (type >= lbInfo && type <= lbErrorBalloon) ||
                             (type >= lbModemSent && type <= lbModemError);
        const bool balloon = type == lbBalloonInfo || type == lbBalloonError;
        if (!logLine && !balloon) continue;
        const std::string time = WriteTimeTextMs(item->TimeFix());
        std::FILE* out = logLine ? stdout : stderr;
        std::fprintf(out, "%s\t%.*s\n", time.c_str(), static_cast<int>(item->Text().size()),
                     item->Text().data());
        std::fflush(out);
    }
}

// Blocks the stop signals in every thread started from here on; a thread of its own waits for
// them and quits the main loop.
class TStopSignals {
  public:
    explicit TStopSignals(HeadlessDispatcher& dispatcher) {
        sigemptyset(&FSignals);
        sigaddset(&FSignals, SIGINT);
        sigaddset(&FSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &FSignals, nullptr);
        FWaiter = std::thread([this, &dispatcher] {
            int signal = 0;
            sigwait(&FSignals, &signal);
            if (!FDone.load()) dispatcher.Quit();
        });
    }
    ~TStopSignals() {
        FDone.store(true);
        pthread_kill(FWaiter.native_handle(), SIGTERM);
        FWaiter.join();
    }

  private:
    sigset_t FSignals;
    std::atomic<bool> FDone{false};
    std::thread FWaiter;
};

}  // namespace

int RunHeadless(const THeadlessOptions& options) {
    HeadlessDispatcher dispatcher;
    SetMainDispatcher(&dispatcher);
    TStopSignals signals(dispatcher);
    const auto logBox = std::make_shared<TStringBox>();
    logBox->SetSyncEvent([&box = *logBox] { PrintDueEntries(box); });
    SetLogBoxReceiver(logBox);
    CreateRegistry();

    int exitCode = 0;
    {
        TCSRProjectFile project;
        TUserDataMessenger messenger;
        TContextList contexts;
        const auto controller = std::make_shared<TServerController>(project, messenger, contexts);
        SetServerController(controller);
        try {
            if (!options.ProjectFile.empty() && !project.ReadProject(options.ProjectFile))
                throw TProjectFileError(options.ProjectFile, "файл не найден");
        } catch (const TProjectFileError& e) {
            std::fprintf(stderr, "%s: %s\n", e.what(), e.Reason().c_str());
            exitCode = 1;
        }
        if (exitCode == 0) {
            // The server that falls back to idle before it ever ran could not start.
            std::atomic<bool> ran{false};
            std::atomic<bool> stopping{false};
            controller->SetOnChangeMode([&] {
                std::string_view text = ServerModeText(controller->Mode());
                AddToLogBox(text, lbNotice);
                if (controller->Mode() == smRun) ran.store(true);
                if (controller->Mode() == smIdle && !ran.load() && !stopping.load()) {
                    exitCode = 1;
                    dispatcher.Quit();
                }
            });
            StartServer(controller.get());
            dispatcher.Run();
            stopping.store(true);
            StopServer(controller.get());
            while (controller->Mode() != smIdle)
                dispatcher.ProcessPendingWork(std::chrono::milliseconds(10));
        }
        controller->SetOnChangeMode({});
        SetServerController(nullptr);
        if (const auto all = AllObjects()) {
            for (const auto& object : all->Snapshot()) object->Destroy();
        }
    }
    logBox->SetSyncEvent({});
    PrintDueEntries(*logBox);
    SetLogBoxReceiver(nullptr);
    FreeRegistry();
    SetMainDispatcher(nullptr);
    return exitCode;
}

}  // namespace identsrv
