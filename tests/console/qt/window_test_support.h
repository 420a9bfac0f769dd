// What the window tests share: the parts of the program around its window, a folder of the
// test's own for the settings with a copy of the demo project, and acting on a modal dialog or
// box once it shows, from a timer of the event loop that the modal one runs.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/ConsoleApp.h"

namespace identsrv::test {

// The settings and the single-copy lock in folder only, whatever the runner has set, and the
// demo project copied to project.
inline void UseTestFolder(const std::filesystem::path& folder,
                          const std::filesystem::path& project) {
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
    std::filesystem::copy_file(std::filesystem::path(source ? source : ".") / "resources/demo.csr",
                               project);
}

// The program's parts around the window, answered by the boxes and dialogs a test sets; a test
// makes the engine, the program and the window and lets them go in reverse.
struct TWindowParts {
    TAppSettings Settings;
    TMessageBoxes Boxes;
    TConsoleDialogs Dialogs;
    TQtFrontEnd FrontEnd{Boxes};
    std::optional<TEngine> Engine;
    std::optional<TConsoleApp> App;
    std::unique_ptr<TMainWindow> Window;

    // The program around the engine's project and its window, shown; the settings in that file.
    void ShowWindow(const std::filesystem::path& settingsFile) {
        App.emplace(*Engine, FrontEnd, Settings, settingsFile);
        Window = std::make_unique<TMainWindow>(Engine->Model(), App->Commands(), Boxes, Dialogs);
        App->SetWindow(Window.get());
        FrontEnd.SetWindow(Window.get());
        Engine->Start({}, false);
        Window->show();
    }
    // The engine on a copy of the demo project at project in folder (UseTestFolder), prepare run
    // on it, then its window shown with the folder's settings; false when the project did not
    // open or the window was not exposed.
    bool ShowDemoWindow(const std::filesystem::path& folder, const std::filesystem::path& project,
                        const std::function<void(TEngine&)>& prepare = {}) {
        UseTestFolder(folder, project);
        Engine.emplace(FrontEnd, std::vector<std::string>{});
        const bool opened = Engine->OpenProject(project.string(), {});
        if (prepare) prepare(*Engine);
        ShowWindow(folder / "identsrv" / "identsrv.ini");
        return opened && QTest::qWaitForWindowExposed(Window.get());
    }
    // Closes the window, as the operator does, and lets the parts go in reverse.
    void CloseWindow() {
        if (Window && Window->isVisible()) Window->close();
        Window.reset();
        App.reset();
        Engine.reset();
    }
};

// Runs act on the first modal widget of type T once it shows.
template <class T>
void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* shown = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!shown) return;
        timer->deleteLater();
        act(shown);
    });
    timer->start(10);
}

}  // namespace identsrv::test
