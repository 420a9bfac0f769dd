// The close of the console window when the settings cannot be saved: the operator is told in a
// box that closes by itself, so that a stop signal never waits for a person.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <string>

#include "console/qt/MessageBoxes.h"
#include "platform/SafeFile.h"
#include "shell/ConsoleApp.h"
#include "shell/Engine.h"
#include "shell/QtFrontEnd.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

TEST(ConsoleClose, ASettingsSaveThatFailsIsToldInABoxThatClosesByItself) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "shell_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const test::TempFolder folder("close");
    // A file where the settings' folder should be: the save fails.
    WriteFileAtomically(folder.path() / "identsrv", "not a folder");
    const fs::path settingsFile = folder.path() / "identsrv" / "identsrv.ini";

    TMessageBoxes boxes;
    boxes.SetFatalDelay(std::chrono::milliseconds(10));
    TQtFrontEnd frontEnd(boxes);
    TEngine engine(frontEnd, {});
    ASSERT_TRUE(engine.OpenProject({}, folder.path() / "noname.csr"));
    TAppSettings settings;
    TConsoleApp app(engine, frontEnd, settings, settingsFile);
    app.Closing();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].toStdString(),
              "Настройки не сохранены: Не удалось открыть файл " + settingsFile.string());
    EXPECT_EQ(ReadWholeFile(folder.path() / "identsrv"), "not a folder");
}

}  // namespace
}  // namespace identsrv
