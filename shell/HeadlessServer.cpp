#include "shell/HeadlessServer.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SafeFile.h"
#include "platform/SingleInstance.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "shell/AdminPasswordFile.h"
#include "shell/Engine.h"
#include "shell/HeadlessFrontEnd.h"

namespace identsrv {

namespace {

namespace fs = std::filesystem;

// Takes the single-instance lock; nullopt, with the reason shown, when the lock file cannot be
// used. The lock file's folder is the user's data folder unless the runtime folder is set.
std::optional<TSingleInstance> TakeSingleInstance(TFrontEnd& frontEnd) {
    try {
        const fs::path lockFile = TSingleInstance::LockFilePath(UserDataFolder());
        if (lockFile.parent_path() == UserDataFolder()) CreateUserFolder(UserDataFolder());
        return std::make_optional<TSingleInstance>(lockFile);
    } catch (const std::exception& e) {
        frontEnd.ShowMessage(e.what());
        return std::nullopt;
    }
}

// Grants the administrator level when the file's first line is the administrator password; the
// run goes on without the level otherwise. The password itself is never shown.
void GrantAdminLevel(TFrontEnd& frontEnd, TCSRProjectFile& project,
                     const std::string& passwordFile) {
    constexpr std::string_view kWithout = "; сервер работает без прав администратора";
    std::string error;
    const std::optional<std::string> password = ReadAdminPasswordFile(passwordFile, error);
    if (!password) {
        frontEnd.ShowMessage("Пароль администратора: " + error + std::string(kWithout));
        return;
    }
    try {
        if (project.SetAdminLevel(*password)) {
            AddToLogBox("Получены права администратора", lbInfo);
        } else {
            frontEnd.ShowMessage("Неверный пароль администратора в файле " + passwordFile +
                                 std::string(kWithout));
        }
    } catch (const std::exception& e) {
        frontEnd.ShowMessage("Пароль администратора: " + std::string(e.what()) +
                             std::string(kWithout));
    }
}

}  // namespace

int RunHeadless(const THeadlessOptions& options) {
    THeadlessFrontEnd frontEnd;
    const fs::path settingsFile = SettingsFilePath();
    const TAppSettings settings = LoadAppSettings(settingsFile);
    const std::optional<TSingleInstance> instance = TakeSingleInstance(frontEnd);
    if (!instance) return kExitFailure;
    if (instance->AlreadyRunning() && !settings.DuplicateEnabled) {
        frontEnd.ShowMessage("Сервер уже работает.");
        return kExitAlreadyRunning;
    }
    // Saves of the settings that a crash cut short left their temporary files; with no other
    // copy running none of them is being written now.
    if (!instance->AlreadyRunning()) RemoveStaleTemporaryFiles(settingsFile);

    TEngine engine(frontEnd, options.Arguments);
    if (!engine.OpenProject(options.ProjectFile, settings.AutoLoad)) return kExitFailure;
    engine.ApplySettings(settings);
    if (!options.AdminPasswordFile.empty())
        GrantAdminLevel(frontEnd, engine.Project(), options.AdminPasswordFile);
    int exitCode = 0;
    engine.Start([&] {
        exitCode = kExitFailure;
        frontEnd.Quit();
    });
    frontEnd.Run();
    engine.Stop();
    if (exitCode == 0) {
        try {
            SaveAppSettings(settingsFile, engine.SettingsToSave(settings));
        } catch (const std::exception&) {
            // Settings that cannot be saved while closing are lost without a message.
        }
    }
    return exitCode;
}

}  // namespace identsrv
