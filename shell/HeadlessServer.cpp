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

#include "events/LogBox.h"
#include "platform/DateTimeText.h"
#include "platform/MainThreadDispatcher.h"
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
#include "shell/SecondTicker.h"
#include "shell/UserAppLauncher.h"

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

    HeadlessDispatcher dispatcher;
    SetMainDispatcher(&dispatcher);
    TStopSignals signals([&dispatcher] { dispatcher.Quit(); });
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
        if (!OpenProject(project, options.ProjectFile, settings.AutoLoad)) exitCode = kExitFailure;
        if (exitCode == 0) {
            ApplySettings(settings, project);
            if (!options.AdminPasswordFile.empty())
                GrantAdminLevel(project, options.AdminPasswordFile);
            // The server that falls back to idle before it ever ran could not start.
            std::atomic<bool> ran{false};
            std::atomic<bool> stopping{false};
            SetServerModeMessages(*controller, [&](TThreadServiceMode mode) {
                if (mode == smRun) ran.store(true);
                if (mode == smIdle && !ran.load() && !stopping.load()) {
                    exitCode = kExitFailure;
                    dispatcher.Quit();
                }
            });
            {
                TUserAppLauncher launcher(project.UserAppTimeTable);
                const TSecondTicker ticker(dispatcher, [&launcher] { launcher.OnTick(); });
                StartServer(controller.get());
                dispatcher.Run();
                stopping.store(true);
                StopServer(controller.get());
                while (controller->Mode() != smIdle)
                    dispatcher.ProcessPendingWork(std::chrono::milliseconds(10));
            }
            if (exitCode == 0) SaveSettings(settingsFile, settings, project);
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
