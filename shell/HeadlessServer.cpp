#include "shell/HeadlessServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/model/AutoCall.h"
#include "console/model/ConsoleDestroyHooks.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ModemConsole.h"
#include "events/FinishedRequests.h"
#include "events/LogBox.h"
#include "events/ModemEvents.h"
#include "events/MonitorRing.h"
#include "manager/ManagerProtocol.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/SafeFile.h"
#include "platform/SingleInstance.h"
#include "platform/StopSignals.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/ServerOperations.h"
#include "server/UserDataMessenger.h"
#include "shell/AdminPasswordFile.h"
#include "shell/ApplicationRestart.h"
#include "shell/SecondTicker.h"
#include "shell/ServerRingHost.h"
#include "shell/UserAppLauncher.h"

namespace identsrv {

namespace {

// Prints a log line as the log lists show it: the time text, a tab, the text.
void PrintLogRow(std::FILE* out, const TLogRow& row) {
    std::fprintf(out, "%s\t%s\n", row.Time.c_str(), row.Text.c_str());
    std::fflush(out);
}

// The console model of the headless server: no window, so the event log and the modem log go
// to standard output and balloons to standard error.
void ConnectToStandardStreams(TConsoleModel& model) {
    model.Visible = false;
    const auto print = [](const TLogRow& row, bool) { PrintLogRow(stdout, row); };
    model.EventLog.SetOnAppend(print);
    model.ModemLog.SetOnAppend(print);
    model.TrayIcon.SetOnBalloon([](const std::string& text, bool) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    });
}

namespace fs = std::filesystem;

// A message the console would show in a message box.
void ShowMessage(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

// Takes the single-instance lock; nullopt, with the reason shown, when the lock file cannot be
// used. The lock file's folder is the user's data folder unless the runtime folder is set.
std::optional<TSingleInstance> TakeSingleInstance() {
    try {
        const fs::path lockFile = TSingleInstance::LockFilePath(UserDataFolder());
        if (lockFile.parent_path() == UserDataFolder()) CreateUserFolder(UserDataFolder());
        return std::make_optional<TSingleInstance>(lockFile);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return std::nullopt;
    }
}

// Reads the project named on the command line (made absolute, since the settings remember it),
// or else the settings' AutoLoad project, whose missing file leaves an empty project under that
// name. False, with the reason shown, when the project cannot be read.
bool OpenProject(TCSRProjectFile& project, const std::string& named, const fs::path& autoLoad) {
    const std::string file = named.empty() ? autoLoad.string() : fs::absolute(named).string();
    try {
        if (project.ReadProject(file)) return true;
        if (!named.empty()) throw TProjectFileError(file, "файл не найден");
        project.SetFileName(file);
        return true;
    } catch (const TProjectFileError& e) {
        ShowMessage(std::string(e.what()) + ": " + e.Reason());
        return false;
    }
}

// The settings the project takes over at start-up, then the autocall rule: an interval of 0
// switches autocall off.
void ApplySettings(const TAppSettings& settings, TCSRProjectFile& project) {
    try {
        project.SetHistoryEnabled(settings.History);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    project.SetAutoSaveProject(settings.AutoSaveProject);
    project.DuplicateEnabled = settings.DuplicateEnabled;
    project.RunOnStart = settings.RunOnStart;
    if (project.AutoCallInterval == 0) project.AutoCallEnabled = false;
}

// Grants the administrator level when the file's first line is the administrator password; the
// run goes on without the level otherwise. The password itself is never shown.
void GrantAdminLevel(TCSRProjectFile& project, const std::string& passwordFile) {
    constexpr std::string_view kWithout = "; сервер работает без прав администратора";
    std::string error;
    const std::optional<std::string> password = ReadAdminPasswordFile(passwordFile, error);
    if (!password) {
        ShowMessage("Пароль администратора: " + error + std::string(kWithout));
        return;
    }
    try {
        if (project.SetAdminLevel(*password)) {
            AddToLogBox("Получены права администратора", lbInfo);
        } else {
            ShowMessage("Неверный пароль администратора в файле " + passwordFile +
                        std::string(kWithout));
        }
    } catch (const std::exception& e) {
        ShowMessage("Пароль администратора: " + std::string(e.what()) + std::string(kWithout));
    }
}

// Writes the settings as closing the window does: the project's start-up values taken back; a
// failure is ignored.
void SaveSettings(const fs::path& settingsFile, TAppSettings settings,
                  const TCSRProjectFile& project) {
    settings.AutoLoad = project.FileName();
    settings.History = project.HistoryEnabled();
    settings.AutoSaveProject = project.AutoSaveProject();
    settings.DuplicateEnabled = project.DuplicateEnabled;
    settings.RunOnStart = project.RunOnStart;
    try {
        SaveAppSettings(settingsFile, settings);
    } catch (const std::exception&) {
        // Settings that cannot be saved while closing are lost without a message.
    }
}

}  // namespace

int RunHeadless(const THeadlessOptions& options) {
    const fs::path settingsFile = SettingsFilePath();
    const TAppSettings settings = LoadAppSettings(settingsFile);
    const std::optional<TSingleInstance> instance = TakeSingleInstance();
    if (!instance) return kExitFailure;
    if (instance->AlreadyRunning() && !settings.DuplicateEnabled) {
        ShowMessage("Сервер уже работает.");
        return kExitAlreadyRunning;
    }
    // Saves of the settings that a crash cut short left their temporary files; with no other
    // copy running none of them is being written now.
    if (!instance->AlreadyRunning()) RemoveStaleTemporaryFiles(settingsFile);

    HeadlessDispatcher dispatcher;
    SetMainDispatcher(&dispatcher);
    // A stop also gives up a modem command that the main loop waits in.
    std::atomic<bool> stopAsked{false};
    TStopSignals signals([&dispatcher, &stopAsked] {
        stopAsked.store(true);
        dispatcher.Quit();
    });
    auto logBox = std::make_shared<TStringBox>();
    SetLogBoxReceiver(logBox);
    CreateRegistry();
    SetObjectDestroyHooks(std::make_shared<TConsoleDestroyHooks>());

    int exitCode = 0;
    {
        TCSRProjectFile project;
        TUserDataMessenger messenger;
        TContextList contexts;
        const auto controller = std::make_shared<TServerController>(project, messenger, contexts);
        controller->SetManagerAllowedAddresses(settings.ManagerAllowedAddresses);
        SetServerController(controller);
        TConsoleModel model;
        ConnectToStandardStreams(model);
        TApplicationRestart restart(*logBox, *controller, UserDataFolder() / "faultlog.txt",
                                    ShowMessage, options.Arguments);
        TModemConsole modems(model, project);
        modems.SetProcessMessages([&dispatcher, &stopAsked, &modems] {
            dispatcher.ProcessPendingWork(std::chrono::milliseconds(1));
            if (stopAsked.load()) modems.BreakCommands();
        });
        modems.SetRequestWaiter([&messenger](TIOStream& stream) {
            if (!messenger.StreamBusy(&stream)) return false;
            messenger.InputArrived(&stream);
            return true;
        });
        SetObjectDestroyHooks(std::make_shared<TConsoleDestroyHooks>(&modems));
        TServerRingHost host(*controller, modems, [&restart] { restart.Restart(); });
        TMonitorRing ring(*logBox, model, project, host);
        TFinishedRequests requests(*controller, project);
        requests.Install(ring);
        TManagerProtocol manager(model, project, messenger);
        manager.Install(ring);
        TModemEvents modemEvents(model, modems, *controller, requests.Unknown());
        modemEvents.Install(ring);
        TAutoCallScheduler autocall(project, modems, *controller);
        logBox->SetSyncEvent([&ring] { ring.Run(); });
        if (!OpenProject(project, options.ProjectFile, settings.AutoLoad)) exitCode = kExitFailure;
        if (exitCode == 0) {
            model.Tree.AddTop(fs::path(project.FileName()).filename().string());
            model.TrayIcon.SetHint(fs::path(project.FileName()).stem().string());
            ApplySettings(settings, project);
            modems.Fill();
            autocall.ApplySettings();
            if (!options.AdminPasswordFile.empty())
                GrantAdminLevel(project, options.AdminPasswordFile);
            // The server that falls back to idle before it ever ran could not start.
            std::atomic<bool> ran{false};
            std::atomic<bool> stopping{false};
            // The idle mode has been reported, so its line is in the log box.
            std::atomic<bool> idleReported{false};
            SetServerModeMessages(*controller, [&](TThreadServiceMode mode) {
                if (mode == smRun) ran.store(true);
                if (mode == smIdle) idleReported.store(true);
                if (mode == smIdle && !ran.load() && !stopping.load()) {
                    exitCode = kExitFailure;
                    dispatcher.Quit();
                }
            });
            {
                TUserAppLauncher launcher(project.UserAppTimeTable);
                const TSecondTicker ticker(dispatcher, [&launcher, &autocall] {
                    launcher.OnTick();
                    autocall.OnSecond(TAutoCallScheduler::Clock::now());
                });
                StartServer(controller.get());
                dispatcher.Run();
                stopping.store(true);
                StopServer(controller.get());
                while (controller->Mode() != smIdle || (ran.load() && !idleReported.load()))
                    dispatcher.ProcessPendingWork(std::chrono::milliseconds(10));
            }
            if (exitCode == 0) SaveSettings(settingsFile, settings, project);
        }
        // The lines posted while stopping are printed before the ring lets go of the project.
        logBox->SetSyncEvent({});
        ring.Run();
        modems.Clear();
        SetObjectDestroyHooks(std::make_shared<TConsoleDestroyHooks>());
        controller->SetOnChangeMode({});
        SetServerController(nullptr);
        if (const auto all = AllObjects()) {
            for (const auto& object : all->Snapshot()) object->Destroy();
        }
    }
    SetLogBoxReceiver(nullptr);
    // The log box's thread may wait for the main thread to run its consumer: it ends while the
    // main thread still serves such work.
    logBox.reset();
    SetObjectDestroyHooks(nullptr);
    FreeRegistry();
    SetMainDispatcher(nullptr);
    return exitCode;
}

}  // namespace identsrv
