// The console window driven with the keyboard alone from an empty project: the administrator
// level through the "Помощь" menu and its dialog, what cancelling the dialog leaves, and the
// user password through the tree's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/qt/dialogs/AdminPasswordDialog.h"
#include "console/qt/dialogs/UserPasswordDialog.h"
#include "project/Settings.h"
#include "registry/Registry.h"
#include "shell/ConsoleApp.h"
#include "tests/console/qt/modal_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr int kKeyboardDeadlineMs = 20000;

template <class Condition>
bool KeyboardWait(Condition condition) {
    return QTest::qWaitFor(condition, kKeyboardDeadlineMs);
}

// Where a key goes: the open menu, else the focused control, else the main window's, which the
// offscreen platform does not activate again by itself when a dialog has closed.
QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(window) || !window->isVisible()) continue;
        window->activateWindow();
        return window->focusWidget() ? window->focusWidget() : window;
    }
    return QApplication::activeWindow();
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(KeyTarget(), key, modifiers);
}

// Types text, Cyrillic too, where the focus is.
void Type(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(KeyTarget(), QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, KeyTarget(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

// The real window on an empty project in a folder of the test's own, its server on free
// loopback ports.
class ProjectByKeyboardTest : public ::testing::Test {
  protected:
    ProjectByKeyboardTest() {
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~ProjectByKeyboardTest() override {
        if (Window && Window->isVisible()) Window->close();
        Window.reset();
        App.reset();
        Engine.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    void Open() {
        Engine.emplace(FrontEnd, std::vector<std::string>{});
        ASSERT_TRUE(Engine->OpenProject({}, UnnamedProjectPath()));
        TCSRProjectFile& project = Engine->Project();
        project.IpInterface = test::kLoopback;
        GsmPort = test::FreeFixedPort();
        project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        project.ManagerEnabled = false;
        Engine->ApplySettings(Settings);
        App.emplace(*Engine, FrontEnd, Settings, Folder.path() / "identsrv" / "identsrv.ini");
        Window = std::make_unique<TMainWindow>(Engine->Model(), App->Commands(), Boxes, Dialogs);
        App->SetWindow(Window.get());
        FrontEnd.SetWindow(Window.get());
        Engine->Start({}, false);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->activateWindow();
        ASSERT_TRUE(KeyboardWait([&] { return Window->isActiveWindow(); }));
    }

    // Alt opens the menu bar; the last menu ("Помощь") and its first entry.
    void ChooseAdminPassword() {
        Press(Qt::Key_Alt);
        Press(Qt::Key_Left);
        Press(Qt::Key_Down);
        ASSERT_TRUE(KeyboardWait([] { return QApplication::activePopupWidget() != nullptr; }));
        Press(Qt::Key_Return);
    }

    // The administrator password typed into its dialog by keyboard: Enter to the result, Enter
    // to close it.
    void LogInByKeyboard(const QString& password) {
        bool done = false;
        test::OnModal<TAdminPasswordDialog>([&](TAdminPasswordDialog*) {
            Type(password);
            Press(Qt::Key_Return);
            Press(Qt::Key_Return);
            done = true;
        });
        ChooseAdminPassword();
        ASSERT_TRUE(KeyboardWait([&] { return done; }));
    }

    // Runs the ring until the window shows what the commands may do now.
    void Refresh() {
        TConsoleViews::RequestRefresh();
        ASSERT_TRUE(KeyboardWait([&] { return Engine->LogBox().Count() == 0; }));
    }

    QAction* Action(TCommand command) {
        return Window->findChild<QAction*>(CommandInfo(command).Name);
    }

    test::TempFolder Folder{"keyboard"};
    uint16_t GsmPort = 0;
    TAppSettings Settings;
    TMessageBoxes Boxes;
    TConsoleDialogs Dialogs;
    TQtFrontEnd FrontEnd{Boxes};
    std::optional<TEngine> Engine;
    std::optional<TConsoleApp> App;
    std::unique_ptr<TMainWindow> Window;
};

TEST_F(ProjectByKeyboardTest, TheHelpMenuGivesTheLevelAndCancellingTheDialogDropsItAgain) {
    Open();
    EXPECT_FALSE(Engine->Project().AdminLevel());
    Refresh();
    EXPECT_FALSE(Action(TCommand::Save)->isEnabled());
    LogInByKeyboard(kBuiltInAdminPassword);
    EXPECT_TRUE(Engine->Project().AdminLevel());
    ASSERT_TRUE(KeyboardWait([&] { return Action(TCommand::Save)->isEnabled(); }));

    bool cancelled = false;
    test::OnModal<TAdminPasswordDialog>([&](TAdminPasswordDialog*) {
        Press(Qt::Key_Escape);
        cancelled = true;
    });
    ChooseAdminPassword();
    ASSERT_TRUE(KeyboardWait([&] { return cancelled; }));
    EXPECT_FALSE(Engine->Project().AdminLevel());
    EXPECT_TRUE(KeyboardWait([&] { return !Action(TCommand::Save)->isEnabled(); }));
}

TEST_F(ProjectByKeyboardTest, TheTreeMenuSetsTheUserPasswordWithoutTheLevel) {
    Open();
    ASSERT_FALSE(Engine->Project().AdminLevel());
    const auto setByMenu = [&](const QString& typed) {
        bool done = false;
        test::OnModal<TUserPasswordDialog>([&](TUserPasswordDialog*) {
            Press(Qt::Key_A, Qt::ControlModifier);
            Type(typed);
            Press(Qt::Key_Return);
            done = true;
        });
        // The menu key opens the tree's menu (the platform makes it a context menu event of the
        // keyboard); "Пароль пользователя" is the last entry but one.
        QWidget* tree = Window->findChild<QWidget*>("TreeView1");
        tree->setFocus();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  tree->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tree, &menuKey);
        ASSERT_TRUE(KeyboardWait([] { return QApplication::activePopupWidget() != nullptr; }));
        Press(Qt::Key_Up);
        Press(Qt::Key_Up);
        Press(Qt::Key_Return);
        ASSERT_TRUE(KeyboardWait([&] { return done; }));
    };
    setByMenu("пароль");
    EXPECT_EQ(UserPassword(), "пароль");
    setByMenu("1234567");
    EXPECT_EQ(UserPassword(), "739251") << "not six characters long";
    SetUserPassword("");
}

}  // namespace
}  // namespace identsrv
