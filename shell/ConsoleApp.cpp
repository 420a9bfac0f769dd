#include "shell/ConsoleApp.h"

#include <QApplication>
#include <QStyle>
#include <exception>
#include <filesystem>
#include <optional>

#include "console/qt/FocusFrameStyle.h"
#include "console/qt/QtTranslation.h"
#include "platform/StopSignals.h"
#include "project/Settings.h"
#include "registry/Registry.h"
#include "server/ServerOperations.h"
#include "shell/AdminPasswordFile.h"
#include "shell/Engine.h"
#include "shell/QtFrontEnd.h"
#include "shell/SingleCopy.h"

namespace identsrv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsNotSavedTitle = "Сервер идентификации";

}  // namespace

TConsoleApp::TConsoleApp(TEngine& engine, TQtFrontEnd& frontEnd, TAppSettings& settings,
                         fs::path settingsFile)
    : FEngine(engine),
      FFrontEnd(frontEnd),
      FSettings(settings),
      FSettingsFile(std::move(settingsFile)),
      FCommands(engine.Model(), engine.Project(), engine.Controller(), *this) {
    // The chosen modem works for the monitored object.
    FCommands.Views().SetModemConsole(&engine.Modems());
}

void TConsoleApp::FirstShown() {
    if (FEngine.Project().RunOnStart) StartServer(&FEngine.Controller());
}

void TConsoleApp::Closing() {
    FFrontEnd.AskStop();
    FEngine.Stop();
    try {
        WriteSettings();
    } catch (const std::exception& e) {
        // The old file stays. The box closes by itself, so that a stop signal never waits for a
        // person to answer it.
        FFrontEnd.ShowFatal(kSettingsNotSavedTitle, FEngine.SettingsNotSaved(e.what()));
    }
}

void TConsoleApp::WriteSettings() {
    TAppSettings settings = FEngine.SettingsToSave(FSettings);
    if (FWindow) FWindow->Layout().StoreIn(settings);
    SaveAppSettings(FSettingsFile, settings);
}

void TConsoleApp::SaveSettings() {
    try {
        WriteSettings();
    } catch (const std::exception& e) {
        FFrontEnd.ShowMessage(e.what());
    }
}

void TConsoleApp::NewProject() {
    FEngine.NewProject();
}

void TConsoleApp::OpenProject(const std::string& file) {
    if (FEngine.OpenProjectFile(file)) SaveSettings();
}

void TConsoleApp::ServerParamsApplied() {
    FEngine.AutoCall().ApplySettings();
}

TGroupObjConfigForm& TConsoleApp::GroupObjConfig() {
    return FEngine.Requests().GroupObjConfig();
}

void TConsoleApp::ApplyGroupObjConfig() {
    FEngine.Requests().GroupObjConfig().Apply(FEngine.Model().Table, FEngine.Messenger(),
                                              FEngine.Project());
}

void TConsoleApp::Restart() {
    FEngine.Restart();
}

int RunConsoleWindow(const THeadlessOptions& options, TMessageBoxes& boxes,
                     TConsoleDialogs& dialogs, const std::atomic<bool>& stopAsked) {
    const fs::path settingsFile = SettingsFilePath();
    TAppSettings settings = LoadAppSettings(settingsFile);
    int refused = 0;
    const std::unique_ptr<TSingleInstance> instance = TakeSingleCopy(
        settings, settingsFile,
        [&boxes](const std::string& text, bool error) {
            if (error)
                boxes.Error(QString::fromStdString(text));
            else
                boxes.Inform(QString::fromStdString(text));
        },
        refused);
    if (!instance) return refused;
    TQtFrontEnd frontEnd(boxes);
    TEngine engine(frontEnd, options.Arguments);
    TConsoleApp app(engine, frontEnd, settings, settingsFile);
    // A project that cannot be read leaves the window empty, with the reason shown.
    const bool opened = engine.OpenProject(options.ProjectFile, settings.AutoLoad);
    if (opened) {
        engine.ApplySettings(settings);
        if (!options.AdminPasswordFile.empty())
            GrantAdminLevel(frontEnd, engine.Project(), options.AdminPasswordFile);
    }
    TMainWindow window(engine.Model(), app.Commands(), boxes, dialogs);
    app.SetWindow(&window);
    frontEnd.SetWindow(&window);
    if (opened) {
        window.ApplyLayout(TWindowLayout::Of(settings));
        TConsoleViews::SetViewStyle(static_cast<TXViewStyle>(settings.XViewStyle));
    }
    engine.Start({}, false);
    window.show();
    // A stop signal that came before the window was there closes it now.
    QMetaObject::invokeMethod(
        &window,
        [&] {
            if (stopAsked.load()) window.close();
        },
        Qt::QueuedConnection);
    return QApplication::exec();
}

int RunConsole(const THeadlessOptions& options, int& argc, char** argv) {
    // The stop signals close the window as its close button does. They are blocked before Qt
    // starts a thread, so that none of its threads ends the program on them.
    std::atomic<bool> stopAsked{false};
    const TStopSignals stopSignals([&stopAsked] {
        stopAsked.store(true);
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QApplication::closeAllWindows,
                                      Qt::QueuedConnection);
    });
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("Сервер идентификации"));
    LoadQtTranslation(application);
    TFocusFrameStyle::Install();
    TMessageBoxes boxes;
    TConsoleDialogs dialogs;
    return RunConsoleWindow(options, boxes, dialogs, stopAsked);
}

}  // namespace identsrv
