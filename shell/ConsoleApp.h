// The program with its console window: the settings, the single-instance rule, the engine, the
// main window and the Qt event loop, from start-up to the window's close.
#pragma once

#include <atomic>
#include <filesystem>

#include "console/model/ConsoleCommands.h"
#include "console/model/ConsoleHost.h"
#include "console/qt/MainWindow.h"
#include "project/Settings.h"
#include "shell/Engine.h"
#include "shell/HeadlessServer.h"
#include "shell/QtFrontEnd.h"

namespace identsrv {

// What the window asks of the program: the server's start on the first show (when the project
// says so), the close (the server stops, the settings with the window's layout are saved, or
// the failure told in a box that closes by itself), the restart, and the console commands on the
// engine's project and server.
class TConsoleApp : public TConsoleHost {
  public:
    TConsoleApp(TEngine& engine, TQtFrontEnd& frontEnd, TAppSettings& settings,
                std::filesystem::path settingsFile);

    TConsoleCommands& Commands() { return FCommands; }
    void SetWindow(TMainWindow* window) { FWindow = window; }

    void FirstShown() override;
    void Closing() override;
    [[noreturn]] void Restart() override;
    void NewProject() override;
    void OpenProject(const std::string& file) override;
    void SaveSettings() override;
    void ServerParamsApplied() override;
    TGroupObjConfigForm& GroupObjConfig() override;
    void ApplyGroupObjConfig() override;

  private:
    // Writes the settings file with the window's layout; throws when it cannot.
    void WriteSettings();

    TEngine& FEngine;
    TQtFrontEnd& FFrontEnd;
    TAppSettings& FSettings;
    const std::filesystem::path FSettingsFile;
    TConsoleCommands FCommands;
    TMainWindow* FWindow = nullptr;
};

// Runs the console with an application that exists, its boxes and dialogs shown through boxes and
// dialogs; a stop asked for before the window shows closes it at once. The exit code of the
// program.
int RunConsoleWindow(const THeadlessOptions& options, TMessageBoxes& boxes,
                     TConsoleDialogs& dialogs, const std::atomic<bool>& stopAsked);

// Runs the console on the options' project (or the one the settings name) until the window
// closes; the exit code of the program. argc and argv go to Qt.
int RunConsole(const THeadlessOptions& options, int& argc, char** argv);

}  // namespace identsrv
