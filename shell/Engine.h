// The engine both front ends hold: every part of the server, created in the order of the
// program's start-up and destroyed in reverse, with the program-wide slots (dispatcher, log box,
// registry, server controller, destroy hooks) installed for its lifetime.
//
// One engine at a time per process: a second one while the first lives is refused with
// std::logic_error before it touches anything; after the first is gone a new one starts afresh.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/AutoCall.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ModemConsole.h"
#include "events/FinishedRequests.h"
#include "events/LogBox.h"
#include "events/ModemEvents.h"
#include "events/MonitorRing.h"
#include "manager/ManagerProtocol.h"
#include "metrics/MetricsEndpoint.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/ServiceNotifier.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "shell/ApplicationRestart.h"
#include "shell/FrontEnd.h"
#include "shell/SecondTicker.h"
#include "shell/ServerRingHost.h"
#include "shell/UserAppLauncher.h"

namespace identsrv {

class TEngine {
  public:
    // arguments: the command line the program runs again with after a failed refresh.
    TEngine(TFrontEnd& frontEnd, std::vector<std::string> arguments);
    // Stops the server if it runs, shows the lines posted meanwhile, and destroys every object
    // before the parts they refer to go.
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // Reads the project named (made absolute, since the settings remember it), or else the
    // autoLoad project, whose missing file leaves an empty project under that name (not
    // "noname.csr": the settings saved at the close keep naming it, so that a project missing
    // for a while opens again once it is back); the tree's top node and the tray hint take its
    // name. False, with the reason shown and the tray hint set, when it cannot be read.
    bool OpenProject(const std::string& named, const std::filesystem::path& autoLoad);
    // "Новый проект": the modems and the objects go, the project is "noname.csr" in the user's
    // data folder with no external ports and no unknown-port pool; its other settings stay.
    void NewProject();
    // "Открыть проект": the modems and the objects go, the file is read, its modems and autocall
    // rule are applied and the administrator level is cleared. False, with "Не удалось открыть
    // файл" and the name shown, when that failed.
    bool OpenProjectFile(const std::filesystem::path& file);

    // The settings the project and the server take over at start-up, the modem list filled and
    // the autocall rule applied (an interval of 0 switches autocall off).
    void ApplySettings(const TAppSettings& settings);
    // The settings as closing the window writes them: the project's start-up values taken back.
    // "AutoLoad" names the project's file, or, while that file does not exist (a new project not
    // saved yet), the last project file the program had open, so that the next start does not
    // trade it for an empty project.
    TAppSettings SettingsToSave(TAppSettings settings) const;
    // Tells in the event log that the settings could not be saved at the close, and why; the
    // text of the line.
    std::string SettingsNotSaved(const std::string& reason);

    // Starts the one-second tick, the metrics endpoint when the settings give it a port, and,
    // when asked, the server; startFailed runs on the main thread when the server falls back to
    // idle before it ever ran.
    void Start(std::function<void()> startFailed, bool startServer = true);
    // Restarts the program: the server stops and a new copy starts.
    [[noreturn]] void Restart();
    // Stops the server and the tick, serving the main thread's work until the server is idle
    // and its line is posted.
    void Stop();

    TCSRProjectFile& Project() { return FProject; }
    TServerController& Controller() { return *FController; }
    TUserDataMessenger& Messenger() { return FMessenger; }
    TConsoleModel& Model() { return FModel; }
    TStringBox& LogBox() { return *FLogBox; }
    TMonitorRing& Ring() { return FRing; }
    TModemConsole& Modems() { return FModems; }
    TAutoCallScheduler& AutoCall() { return FAutoCall; }
    TFinishedRequests& Requests() { return FRequests; }

    // The metrics endpoint; null when it is off.
    const TMetricsEndpoint* Metrics() const { return FMetrics.get(); }

  private:
    // The modems, the monitored object and every object go; the tree has only its top node.
    void ClearProject(const std::string& caption);
    // Starts the metrics endpoint as the settings ask; what fails is told in the event log.
    void StartMetrics();
    // The second's report to the service manager: the online counts when they changed and the
    // watchdog ping, so that a main loop that hangs stops the pings.
    void ReportToServiceManager();

    TFrontEnd& FFrontEnd;
    const TServiceNotifier FServiceNotifier;
    // Main thread: the status the service manager has last been sent.
    std::string FServiceStatus;
    const TMainDispatcherInstallation FDispatcherInstallation;
    const std::shared_ptr<TStringBox> FLogBox;
    const TLogBoxInstallation FLogBoxInstallation;
    const TRegistryLifetime FRegistry;
    TCSRProjectFile FProject;
    TUserDataMessenger FMessenger;
    TContextList FContexts;
    const std::shared_ptr<TServerController> FController;
    const TServerControllerInstallation FControllerInstallation;
    TConsoleModel FModel;
    // The project file the settings keep naming while the current project has no file: the last
    // one left for another project that existed (the first one left, if none did); empty before.
    std::filesystem::path FLastProjectFile;
    TApplicationRestart FRestart;
    TModemConsole FModems;
    const TObjectDestroyHooksInstallation FDestroyHooksInstallation;
    TServerRingHost FHost;
    TMonitorRing FRing;
    TFinishedRequests FRequests;
    TManagerProtocol FManager;
    TModemEvents FModemEvents;
    TAutoCallScheduler FAutoCall;
    TUserAppLauncher FLauncher;
    std::optional<TSecondTicker> FTicker;
    // The server ran (the service manager has been told it is ready); it is being stopped; its
    // idle mode has been posted.
    std::atomic<bool> FRan{false};
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FIdleReported{false};
    TMetricsSettings FMetricsSettings;
    const int64_t FStartMs;
    // Last: it reads the parts above from its own threads until it is gone.
    std::unique_ptr<TMetricsEndpoint> FMetrics;
};

}  // namespace identsrv
