// The console window driven with the keyboard alone from an empty project: the administrator
// level through the "Помощь" menu and its dialog, what cancelling the dialog leaves, the user
// password through the tree's menu, and a whole project built, saved, opened again, served to a
// communicator and copied into another project.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/qt/dialogs/AdminPasswordDialog.h"
#include "console/qt/dialogs/NewGroupDialog.h"
#include "console/qt/dialogs/ObjectParamsDialog.h"
#include "console/qt/dialogs/UserPasswordDialog.h"
#include "project/FileString.h"
#include "project/Settings.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "shell/ConsoleApp.h"
#include "tests/console/qt/window_test_support.h"
#include "tests/support/ChildProcess.h"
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

// Where a key goes: the open menu, else the focused control of the dialog shown or of the main
// window, which the offscreen platform does not activate again by itself when a dialog closed.
QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal->focusWidget() ? modal->focusWidget() : modal;
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(window) || !window->isVisible()) continue;
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return QApplication::focusWidget() ? QApplication::focusWidget() : window;
    }
    return QApplication::activeWindow();
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = KeyTarget();
    // The application's focus follows the dialog's, as a window manager's activation gives it.
    if (!QApplication::activePopupWidget() && QApplication::focusWidget() != target)
        target->setFocus();
    QTest::keyClick(target, key, modifiers);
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

// Waits until a dialog that just showed takes the keyboard.
void Ready(QWidget* dialog) {
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog)) << dialog->objectName().toStdString();
    // The focus the dialog gives its first control, as a desktop's window manager has it.
    QApplication::setActiveWindow(dialog);
    if (QWidget* first = dialog->focusWidget()) first->setFocus();
}

// Tab until the control of that object name has the focus; false when it never does.
bool TabTo(const char* name) {
    for (int presses = 0; presses < 60; ++presses) {
        if (QApplication::activePopupWidget()) return false;
        if (KeyTarget()->objectName() == QString::fromLatin1(name)) return true;
        Press(Qt::Key_Tab);
    }
    return false;
}

// Replaces the text of the focused edit.
void Retype(const QString& text) {
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_Delete);
    Type(text);
}

// What a copy of an object keeps: its name, group path, identifier, port and listening mode.
std::vector<std::string> ObjectsAsBuilt() {
    std::vector<std::string> objects;
    AllObjects()->ForEach([&](const auto& object) {
        objects.push_back(object->Name() + "|" + object->Path() + "|" + object->ID().ID() + "|" +
                          std::to_string(object->Port()) + "|" +
                          std::to_string(static_cast<int>(object->InternPortMode())));
    });
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Every object as the project file holds it.
std::vector<std::string> ObjectRecords() {
    std::vector<std::string> records;
    AllObjects()->ForEach([&](const auto& object) {
        std::string line;
        TTNDFileString::AppendObjectLine(line, *object);
        records.push_back(line);
    });
    std::sort(records.begin(), records.end());
    return records;
}

// The real window on an empty project in a folder of the test's own, its server on free
// loopback ports.
class ProjectByKeyboardTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    ProjectByKeyboardTest() {
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~ProjectByKeyboardTest() override {
        CloseWindow();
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
        ShowWindow(Folder.path() / "identsrv" / "identsrv.ini");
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
        test::OnModal<TAdminPasswordDialog>([&](TAdminPasswordDialog* dialog) {
            Ready(dialog);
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

    // Ctrl+G on the selected tree node: a group named so.
    void AddGroup(const QString& name) {
        bool done = false;
        test::OnModal<TNewGroupDialog>([&](TNewGroupDialog* dialog) {
            Ready(dialog);
            Retype(name);
            Press(Qt::Key_Return);
            done = true;
        });
        Press(Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(KeyboardWait([&] { return done; }));
    }

    // Ctrl+N on the selected tree node: an object with its parameters, listening always.
    void AddObject(const QString& name, const QString& id, uint16_t port) {
        bool done = false;
        test::OnModal<TObjectParamsDialog>([&, port](TObjectParamsDialog* dialog) {
            Ready(dialog);
            EXPECT_TRUE(TabTo("NameEdit"));
            Retype(name);
            EXPECT_TRUE(TabTo("IDEdit"));
            Retype(id);
            EXPECT_TRUE(TabTo("PortEdit"));
            Retype(QString::number(port));
            // Tab enters the listening modes at the checked one; the arrows choose.
            EXPECT_TRUE(TabTo("ListenMode0"));
            Press(Qt::Key_Down);
            Press(Qt::Key_Down);
            EXPECT_EQ(KeyTarget()->objectName(), "ListenMode2");
            Press(Qt::Key_Return);
            done = true;
        });
        Press(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(KeyboardWait([&] { return done; }));
    }

    // A project file dialog answered by typing the file's full name.
    void AnswerFileDialog(const fs::path& file) {
        test::OnModal<QFileDialog>([file](QFileDialog* dialog) {
            Ready(dialog);
            Retype(QString::fromStdString(file.string()));
            Press(Qt::Key_Return);
        });
    }

    QAction* Action(TCommand command) {
        return Window->findChild<QAction*>(CommandInfo(command).Name);
    }

    test::TempFolder Folder{"keyboard"};
    uint16_t GsmPort = 0;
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
    test::OnModal<TAdminPasswordDialog>([&](TAdminPasswordDialog* dialog) {
        Ready(dialog);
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
        test::OnModal<TUserPasswordDialog>([&](TUserPasswordDialog* dialog) {
            Ready(dialog);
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

// From an empty project with the keyboard alone: the administrator level, a group with two
// objects and their parameters, saved under a name, opened again unchanged, serving a
// communicator that connects to one of them, and copied into another project.
TEST_F(ProjectByKeyboardTest,
       AProjectBuiltByKeyboardIsSavedReopenedServesACommunicatorAndIsCopied) {
    Open();
    LogInByKeyboard(kBuiltInAdminPassword);
    ASSERT_TRUE(KeyboardWait([&] { return Action(TCommand::AddNewGroup)->isEnabled(); }));
    ASSERT_TRUE(TabTo("TreeView1"));
    AddGroup("Котельные");
    const uint16_t port1 = test::FreeFixedPort();
    const uint16_t port2 = test::FreeFixedPort();
    AddObject("Котельная 1", "20000101", port1);
    AddObject("Котельная 2", "20000102", port2);
    Refresh();
    const std::vector<std::string> built{
        "Котельная 1|\\\\Котельные\\|0020000101|" + std::to_string(port1) + "|2",
        "Котельная 2|\\\\Котельные\\|0020000102|" + std::to_string(port2) + "|2"};
    ASSERT_EQ(ObjectsAsBuilt(), built);

    // The unnamed project asks for a name.
    const fs::path named = Folder.path() / "boilers.csr";
    AnswerFileDialog(named);
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(KeyboardWait([&] { return fs::exists(named); }));
    EXPECT_EQ(Engine->Project().FileName(), named.string());
    const std::vector<std::string> records = ObjectRecords();

    // Opened again: the same objects, and no administrator level until the password is given.
    AnswerFileDialog(named);
    Press(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(KeyboardWait([&] { return AllObjects()->Count() == 2; }));
    Refresh();
    EXPECT_FALSE(Engine->Project().AdminLevel());
    EXPECT_EQ(ObjectRecords(), records);
    EXPECT_EQ(ObjectsAsBuilt(), built);

    // A communicator connects to the first object and echoes what a client sends to its port.
    Press(Qt::Key_F9);
    ASSERT_TRUE(KeyboardWait([&] { return Engine->Controller().Mode() == smRun; }));
    std::shared_ptr<TTreeNodeData> boiler;
    AllObjects()->ForEach([&](const auto& object) {
        if (object->Port() == port1) boiler = object;
    });
    ASSERT_TRUE(boiler);
    test::ChildProcess commsim(
        "./identsrv-commsim",
        {"--server", std::string(test::kLoopback) + ":" + std::to_string(GsmPort), "--id",
         "20000101", "--echo"});
    ASSERT_TRUE(commsim.Started());
    ASSERT_TRUE(KeyboardWait([&] { return boiler->Extern().Connected(); }));
    ASSERT_TRUE(KeyboardWait([&] { return boiler->InternPortListened(); }));
    test::Client client(port1);
    // The relay both ways, the window's event loop running meanwhile.
    client.Send("meter data");
    std::string echoed;
    EXPECT_TRUE(KeyboardWait([&] { return !client.Poll(echoed, 10) || echoed.size() >= 10; }));
    EXPECT_EQ(echoed, "meter data");
    Press(Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(KeyboardWait([&] { return Engine->Controller().Mode() == smIdle; }));

    // Copied from the table into a new project, which is saved under its own name.
    LogInByKeyboard(kBuiltInAdminPassword);
    ASSERT_TRUE(KeyboardWait([&] { return Action(TCommand::CopyToClipBoard)->isEnabled(); }));
    Press(Qt::Key_F1, Qt::ShiftModifier);
    Refresh();
    ASSERT_TRUE(KeyboardWait([&] { return Engine->Model().Table.Count() >= 2; }));
    ASSERT_TRUE(TabTo("ListView1"));
    Press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Engine->Model().Table.SelectedCount(), 2u);
    Press(Qt::Key_C, Qt::ControlModifier);
    Press(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(KeyboardWait([&] { return AllObjects()->Count() == 0; }));
    Refresh();
    ASSERT_TRUE(TabTo("TreeView1"));
    QString pasted;
    test::OnModal<QMessageBox>([&](QMessageBox* box) {
        Ready(box);
        pasted = box->text();
        Press(Qt::Key_Return);
    });
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pasted.toStdString(), "Копировано из буфера 2 объектов");
    Refresh();
    EXPECT_EQ(ObjectsAsBuilt(), built);
    const fs::path copy = Folder.path() / "copy.csr";
    AnswerFileDialog(copy);
    Press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(KeyboardWait([&] { return fs::exists(copy); }));
    AnswerFileDialog(copy);
    Press(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(KeyboardWait([&] { return AllObjects()->Count() == 2; }));
    EXPECT_EQ(ObjectsAsBuilt(), built);
}

}  // namespace
}  // namespace identsrv
