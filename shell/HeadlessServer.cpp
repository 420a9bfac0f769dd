#include "shell/HeadlessServer.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "shell/AdminPasswordFile.h"
#include "shell/Engine.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/SingleCopy.h"

namespace identsrv {

namespace {

namespace fs = std::filesystem;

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
    int refused = 0;
    const std::unique_ptr<TSingleInstance> instance = TakeSingleCopy(
        settings, settingsFile,
        [&frontEnd](const std::string& text, bool) { frontEnd.ShowMessage(text); }, refused);
    if (!instance) return refused;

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
        } catch (const std::exception& e) {
            // The old file stays; the line shows when the engine goes.
            engine.SettingsNotSaved(e.what());
            exitCode = kExitFailure;
        }
    }
    return exitCode;
}

}  // namespace identsrv
