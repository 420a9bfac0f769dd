/*
 * Carries one headless run from settings to exit code on the calling thread, which becomes the
 * main thread. The settings loaded here steer the copy check, the project and the engine, and are
 * written back only after a run without failure. Declaration order matters: the engine is
 * destroyed first, then the instance lock, then the front end whose dispatcher the engine uses.
 */
#include "shell/HeadlessServer.h"

#include <filesystem>
#include <string>

#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "shell/AdminPasswordFile.h"
#include "shell/Engine.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/SingleCopy.h"

namespace identsrv {

namespace fs = std::filesystem;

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
        // Runs on the main thread, so a plain int captured by reference is enough; the 1 also
        // skips the save below.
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
