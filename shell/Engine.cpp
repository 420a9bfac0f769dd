#include "shell/Engine.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "console/model/ConsoleDestroyHooks.h"
#include "console/model/ConsoleViews.h"
#include "metrics/MetricsPage.h"
#include "platform/FormatText.h"
#include "registry/TrafficCounters.h"
#include "server/ServerOperations.h"

namespace identsrv {

namespace fs = std::filesystem;

// Members are built in the order the header declares them, whatever the order written here. Later
// parts hold references to earlier ones, as FRestart does to the log box and the controller, so
// moving a declaration can bind a part to something not yet built.
TEngine::TEngine(TFrontEnd& frontEnd, std::vector<std::string> arguments)
    : FFrontEnd(frontEnd),
      FDispatcherInstallation(frontEnd.Dispatcher()),
      FLogBox(std::make_shared<TStringBox>()),
      FLogBoxInstallation(FLogBox),
      FController(std::make_shared<TServerController>(FProject, FMessenger, FContexts)),
      FControllerInstallation(FController),
      FRestart(
          *FLogBox, *FController, UserDataFolder() / "faultlog.txt",
          [&frontEnd](const std::string& title, const std::string& text) {
              frontEnd.ShowFatal(title, text);
          },
          std::move(arguments)),
      FModems(FModel, FProject),
      FDestroyHooksInstallation(std::make_shared<TConsoleDestroyHooks>(&FModems)),
      FHost(*FController, FModems, [this] { FRestart.Restart(); }),
      FRing(*FLogBox, FModel, FProject, FHost),
      FRequests(*FController, FProject),
      FManager(FModel, FProject, FMessenger),
      FModemEvents(FModel, FModems, *FController, FRequests.Unknown()),
      FAutoCall(FProject, FModems, *FController),
      FLauncher(FProject.UserAppTimeTable),
      FStartMs(SystemNowMs()) {
    FFrontEnd.Connect(FModel);
    // Called while a modem command keeps the main thread waiting: it serves other main-thread work
    // for about a millisecond and breaks the commands off once a stop is asked for.
    FModems.SetProcessMessages([this] {
        FFrontEnd.Dispatcher().ProcessPendingWork(std::chrono::milliseconds(1));
        if (FFrontEnd.StopAsked()) FModems.BreakCommands();
    });
    // False means that the messenger is not busy with this stream; otherwise the messenger is told
    // of the input and the answer is true.
    FModems.SetRequestWaiter([this](TIOStream& stream) {
        if (!FMessenger.StreamBusy(&stream)) return false;
        FMessenger.InputArrived(&stream);
        return true;
    });
    FRequests.Install(FRing);
    FManager.Install(FRing);
    FModemEvents.Install(FRing);
    // Set after the three Install calls, so that the first run of the ring finds its handlers in
    // place.
    FLogBox->SetSyncEvent([this] {
        FRing.Run();
        FFrontEnd.RingRan();
    });
}

TEngine::~TEngine() {
    // Stop resets the ticker, so an engine already stopped, or never started, skips this.
    if (FTicker) Stop();
    // The lines posted while stopping are shown before the ring lets go of the project.
    FLogBox->SetSyncEvent({});
    // With the sync event gone nothing else runs the ring for the last lines, so it is run by
    // hand.
    FRing.Run();
    FModems.Clear();
    FController->SetOnChangeMode({});
    TRegistryLifetime::DestroyObjects();
}

bool TEngine::OpenProject(const std::string& named, const fs::path& autoLoad) {
    const std::string file = named.empty() ? autoLoad.string() : fs::absolute(named).string();
    try {
        if (!FProject.ReadProject(file)) {
            if (!named.empty()) throw TProjectFileError(file, "файл не найден");
            FProject.SetFileName(file);
        }
    } catch (const TProjectFileError& e) {
        // The tray names the project that was asked for, though its tree stays empty.
        FModel.TrayIcon.SetHint(fs::path(FProject.FileName()).stem().string());
        FFrontEnd.ShowMessage(std::string(e.what()) + ": " + e.Reason());
        return false;
    }
    FModel.Tree.AddTop(fs::path(FProject.FileName()).filename().string());
    FModel.TrayIcon.SetHint(fs::path(FProject.FileName()).stem().string());
    return true;
}

void TEngine::ClearProject(const std::string& caption) {
    const fs::path leaving = FProject.FileName();
    std::error_code error;
    if (FLastProjectFile.empty() || fs::exists(leaving, error)) FLastProjectFile = leaving;
    FModems.Clear();
    ForgetMonitoredObject(FModel);
    // The tree frees the objects of its groups; the rest are not placed in a group yet.
    FModel.Tree.AddTop(caption);
    TRegistryLifetime::DestroyObjects();
}

void TEngine::NewProject() {
    ClearProject(kUnnamedProjectFile);
    FProject.SetFileName(UnnamedProjectPath().string());
    FProject.ExternalListGSM = TIntList();
    FProject.ExternalListEth = TIntList();
    FProject.UnknownPorts = TIntList();
    FProject.BeginWithUnknown = 0;
    FProject.BeginWithUnknownCount = 0;
    FModel.TrayIcon.SetHint(fs::path(kUnnamedProjectFile).stem().string());
    TConsoleViews::RequestRefresh();
}

bool TEngine::OpenProjectFile(const fs::path& file) {
    try {
        ClearProject(file.filename().string());
        if (!FProject.ReadProject(file.string()))
            throw TProjectFileError(file.string(), "файл не найден");
        FModems.Fill();
        if (FProject.AutoCallInterval == 0) FProject.AutoCallEnabled = false;
        FAutoCall.ApplySettings();
        FProject.SetAdminLevel("");
        FModel.TrayIcon.SetHint(fs::path(FProject.FileName()).stem().string());
        TConsoleViews::RequestRefresh();
        return true;
    } catch (const std::exception&) {
        // The project read in part is not written over the file it came from.
        FProject.SetAdminLevel("");
        FFrontEnd.ShowMessage("Не удалось открыть файл " + FProject.FileName());
        return false;
    }
}

void TEngine::ApplySettings(const TAppSettings& settings) {
    if (!settings.LoadError.empty())
        AddToLogBox(
            "Файл настроек не прочитан, действуют настройки по умолчанию: " + settings.LoadError,
            lbError);
    try {
        FProject.SetHistoryEnabled(settings.History);
    } catch (const std::exception& e) {
        FFrontEnd.ShowMessage(e.what());
    }
    FProject.SetAutoSaveProject(settings.AutoSaveProject);
    FProject.DuplicateEnabled = settings.DuplicateEnabled;
    FProject.RunOnStart = settings.RunOnStart;
    if (FProject.AutoCallInterval == 0) FProject.AutoCallEnabled = false;
    FController->SetManagerAllowedAddresses(settings.ManagerAllowedAddresses);
    FMetricsSettings = settings.Metrics;
    FModems.Fill();
    FAutoCall.ApplySettings();
}

TAppSettings TEngine::SettingsToSave(TAppSettings settings) const {
    const fs::path current = FProject.FileName();
    std::error_code error;
    settings.AutoLoad =
        FLastProjectFile.empty() || fs::exists(current, error) ? current : FLastProjectFile;
    settings.History = FProject.HistoryEnabled();
    settings.AutoSaveProject = FProject.AutoSaveProject();
    settings.DuplicateEnabled = FProject.DuplicateEnabled;
    settings.RunOnStart = FProject.RunOnStart;
    return settings;
}

std::string TEngine::SettingsNotSaved(const std::string& reason) {
    std::string text = "Настройки не сохранены: " + reason;
    AddToLogBox(text, lbError);
    return text;
}

void TEngine::Start(std::function<void()> startFailed, bool startServer) {
    // Set before the server is started below, so that its first change of mode is not missed.
    SetServerModeMessages(*FController,
                          [this, startFailed = std::move(startFailed)](TThreadServiceMode mode) {
                              // The exchange lets only the first run report readiness; a server
                              // stopped and started again does not repeat it.
                              if (mode == smRun && !FRan.exchange(true)) FServiceNotifier.Ready();
                              if (mode != smIdle) return;
                              FIdleReported.store(true);
                              // Idle counts as a failed start only if the server never ran and
                              // nobody is stopping it.
                              if (!FRan.load() && !FStopping.load() && startFailed) startFailed();
                          });
    FTicker.emplace(FFrontEnd.Dispatcher(), [this] {
        FLauncher.OnTick();
        FAutoCall.OnSecond(TAutoCallScheduler::Clock::now());
        ReportToServiceManager();
    });
    StartMetrics();
    if (startServer) StartServer(FController.get());
}

void TEngine::StartMetrics() {
    const TMetricsSettings& settings = FMetricsSettings;
    if (!settings.BadPort.empty()) {
        // Tested before the missing port, so that an unusable value is reported and not taken for
        // metrics switched off.
        AddToLogBox(FormatText("Метрики не публикуются: порт \"%s\" в разделе [Metrics] файла "
                               "настроек не является номером порта от 1 до 65535",
                               settings.BadPort.c_str()),
                    lbError);
        return;
    }
    if (!settings.Port) return;
    TMetricsOptions options;
    options.Address = settings.Address;
    options.Port = *settings.Port;
    options.PerObject = settings.PerObject;
    // The endpoint's callback holds the page by shared pointer, which keeps it alive after this
    // method returns. The gauges are read afresh through this engine, so the engine's parts must
    // outlive the endpoint.
    auto page = std::make_shared<TMetricsPage>(
        [this] {
            TServerGauges gauges;
            gauges.Running = FController->Mode() == smRun;
            for (const auto& context : FContexts.Snapshot()) {
                const size_t type = context->ConnectionType();
                // A type beyond the array is left out of the count, which keeps the increment
                // within bounds.
                if (type < gauges.Connections.size()) ++gauges.Connections[type];
            }
            // A negative count is raised to 0 first: cast directly, -1 would become
            // 18446744073709551615.
            gauges.Identifying = static_cast<uint64_t>(std::max(0, FMessenger.AuthorizedCount()));
            gauges.MessengerQueued = FMessenger.QueuedCount();
            gauges.MessengerWaiting = FMessenger.WaitingCount();
            gauges.LogBoxBacklog = FLogBox->Count();
            return gauges;
        },
        FStartMs);
    try {
        FMetrics = std::make_unique<TMetricsEndpoint>(
            options,
            [page](bool perObject, const TMetricsEndpoint::TSink& sink) {
                return page->Write(perObject, sink);
            },
            [this] { return FController->Mode() == smRun; });
        // An IPv6 address goes in brackets in an address of the web.
        const std::string host = options.Address.find(':') == std::string::npos
                                     ? options.Address
                                     : "[" + options.Address + "]";
        AddToLogBox(FormatText("Метрики публикуются по адресу http://%s:%d/metrics", host.c_str(),
                               static_cast<int>(FMetrics->Port())),
                    lbInfo);
    } catch (const std::exception&) {
        // The failure ends here, so Start goes on and the server works without metrics.
        AddToLogBox(FormatText("Метрики не публикуются: не удалось открыть адрес %s, порт %d",
                               options.Address.c_str(), static_cast<int>(options.Port)),
                    lbError);
    }
}

void TEngine::Restart() {
    FRestart.Restart();
}

void TEngine::ReportToServiceManager() {
    if (!FServiceNotifier.Enabled()) return;
    std::string status =
        FormatText("Активных - %d, всего объектов - %d, неизвестных - %d",
                   ViewCount(vsExternalActive), ViewCount(vsTotal), ViewCount(vsUnknown));
    // The text is built every second but sent only when it differs from the last one sent.
    if (status != FServiceStatus) {
        FServiceNotifier.Status(status);
        FServiceStatus = std::move(status);
    }
    if (FServiceNotifier.WatchdogInterval()) FServiceNotifier.WatchdogPing();
}

void TEngine::Stop() {
    FServiceNotifier.Stopping();
    // Raised before the server is told to stop, so that the idle mode that follows is not taken
    // for a failed start.
    FStopping.store(true);
    StopServer(FController.get());
    // An idle mode alone is not enough once the server has run: the callback that reports it may
    // still be queued on this thread, so the loop serves the dispatcher until that has arrived
    // too. A server that never ran has no such report to wait for.
    while (FController->Mode() != smIdle || (FRan.load() && !FIdleReported.load()))
        FFrontEnd.Dispatcher().ProcessPendingWork(std::chrono::milliseconds(10));
    // Dropped only after the wait, and its absence tells the destructor not to stop again.
    FTicker.reset();
}

}  // namespace identsrv
