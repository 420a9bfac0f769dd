// The server parameters and the group configuration dialogs alone, typed into by object name,
// and through the real window: the refusal without the administrator level, a parameter changed
// while the server runs reaching it without dropping a connection, the group renaming and the
// call of the selected objects.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/AccessRefusal.h"
#include "console/qt/dialogs/GroupObjConfigDialog.h"
#include "console/qt/dialogs/ServerParamsDialog.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "shell/ConsoleApp.h"
#include "tests/console/qt/window_test_support.h"
#include "tests/events/pipeline_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Decodes a UTF-8 literal, so that Cyrillic titles and messages can be compared with the texts of
// the controls.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Makes any number of entries from seven titles, starting over after the last: with a count of 8
// the eighth entry is titles[7 % 7], "Проект" again. A count of 0 gives an empty list.
std::vector<TOptionsEntry> Pages(size_t count) {
    const char* titles[] = {"Проект",
                            "Порты TCP/IP",
                            "Общие параметры",
                            "Параметры дозвона",
                            "Фрейм-монитор и лог",
                            "Приложение пользователя",
                            "Исключения"};
    std::vector<TOptionsEntry> pages;
    for (size_t i = 0; i < count; ++i) pages.push_back({titles[i % 7], 0});
    return pages;
}

// A filled-in form with the administrator level, from which a test changes just what it is about.
// Numbers and times are text, as the edits hold them; passing false stands for a server that is
// running.
TServerParamsForm AdminForm(bool serverIdle = true) {
    TServerParamsForm form;
    form.AdminLevel = true;
    form.ServerIdle = serverIdle;
    form.Ports.ExternalListGSM = "5001";
    form.General.ServerReadTimeOut = "20000";
    form.General.ModemWaitAnswer = "40000";
    form.AutoCall.AutoCallInterval = "5";
    form.LogSizes = {"300", "300"};
    form.UserApp.TimeBefore = "00:00";
    form.UserApp.TimeAfter = "00:00";
    return form;
}

// The dialog is not made in a constructor, because each test chooses its own form and number of
// pages and calls Show first. Find and the helpers built on it work on the dialog shown last.
class ServerParamsDialogTest : public ::testing::Test {
  protected:
    void Show(const TServerParamsForm& form, size_t pages = 7) {
        // A second call builds the new dialog and then destroys the previous one. The port picker
        // is a lambda that reads NextPort when a button is clicked, so a test may set it after
        // Show.
        Dialog = std::make_unique<TServerParamsDialog>(form, Pages(pages), Boxes,
                                                       [this] { return NextPort; });
        Dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    }
    template <class T>
    T* Find(const char* name) {
        // The pointer lives only as long as the current dialog, so controls must be looked up
        // again after another Show.
        T* found = Dialog->findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    void Type(const char* name, const char* text) {
        QLineEdit* edit = Edit(name);
        // Cleared first, because keyClicks inserts at the cursor. The text then arrives as key
        // events and passes through whatever masks or checks the edit has, which setText would
        // partly bypass.
        edit->clear();
        QTest::keyClicks(edit, Q(text));
    }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    QStringList Addresses() {
        QStringList texts;
        auto* list = Find<QListWidget>("AddressList");
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }

    // Boxes and NextPort are used by the dialog and its picker, so they stand before Dialog and
    // are destroyed after it. An empty NextPort means that no port was picked.
    TMessageBoxes Boxes;
    std::optional<uint16_t> NextPort;
    std::unique_ptr<TServerParamsDialog> Dialog;
};

TEST_F(ServerParamsDialogTest, SevenEntriesBindThePagesAndOthersBindNone) {
    Show(AdminForm());
    auto* tree = Find<QTreeWidget>("TreeView1");
    auto* pages = Find<QStackedWidget>("Pages");
    EXPECT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // Index 0 of the stack is what shows when nothing is bound, so the first entry leads to index
    // 1 and the entries run one behind the pages.
    EXPECT_EQ(pages->currentIndex(), 1);
    tree->setCurrentItem(tree->topLevelItem(6));
    EXPECT_EQ(pages->currentWidget()->accessibleName(), Q("Исключения"));
    EXPECT_EQ(Find<QLabel>("PageTitle7")->text(), Q("Исключения"));
    EXPECT_TRUE(Find<QLabel>("PageTitle7")->isVisible());
    EXPECT_TRUE(Edit("ExceptionPortsEdit")->isVisible());

    // One below seven, one above and none at all: only an exact seven binds the entries to pages,
    // and any of these counts leaves the stack at index 0 with the port fields hidden.
    for (const size_t count : {size_t{6}, size_t{8}, size_t{0}}) {
        Show(AdminForm(), count);
        EXPECT_EQ(Find<QTreeWidget>("TreeView1")->topLevelItemCount(), static_cast<int>(count));
        EXPECT_EQ(Find<QStackedWidget>("Pages")->currentIndex(), 0) << count;
        EXPECT_FALSE(Edit("GsmPortsEdit")->isVisible()) << count;
    }
}

TEST_F(ServerParamsDialogTest, PortFieldsAreEditedOnlyWhileTheServerIsIdle) {
    // The same names are checked against both states, so a field that was simply always enabled or
    // always disabled would fail one of the two rounds.
    for (const bool idle : {true, false}) {
        Show(AdminForm(idle));
        for (const char* name :
             {"IpInterfaceEdit", "GsmPortsEdit", "GsmPortsButton", "EthPortsEdit", "EthPortsButton",
              "FirstUnknownPortEdit", "FirstUnknownPortButton", "UnknownPortCountEdit",
              "ManagerCheckBox", "ManagerPortEdit", "ManagerPortButton"}) {
            // Looked up as plain QWidget, since the names mix edits, buttons and a check box and
            // only isEnabled() is wanted.
            EXPECT_EQ(Dialog->findChild<QWidget*>(name)->isEnabled(), idle) << name;
        }
        // These may be edited in both rounds: a running server can take them over without its
        // ports being opened again.
        for (const char* name : {"ReadTimeOutEdit", "ModemTimeOutEdit", "MaxLogCountEdit",
                                 "MaxFrameCountEdit", "UnknownGroupEdit", "ListenUnknownCheckBox"})
            EXPECT_TRUE(Dialog->findChild<QWidget*>(name)->isEnabled()) << name;
    }
}

TEST_F(ServerParamsDialogTest, ApplyNeedsTheAdministratorLevel) {
    TServerParamsForm form = AdminForm();
    form.AdminLevel = false;
    Show(form);
    EXPECT_FALSE(Find<QPushButton>("ApplyButton")->isEnabled());
    Show(AdminForm());
    EXPECT_TRUE(Find<QPushButton>("ApplyButton")->isEnabled());
}

// Walks through the switches in an order that matters: the day list needs both the application box
// and its radio button, and the edit for days of the month is disabled in exactly that case.
TEST_F(ServerParamsDialogTest, TheCheckBoxesEnableWhatTheyRule) {
    Show(AdminForm());
    auto* autoCall = Find<QCheckBox>("AutoCallCheckBox");
    EXPECT_FALSE(Edit("AutoCallIntervalEdit")->isEnabled());
    autoCall->setChecked(true);
    EXPECT_TRUE(Edit("AutoCallIntervalEdit")->isEnabled());

    auto* app = Find<QCheckBox>("UserAppCheckBox");
    auto* byDay = Find<QRadioButton>("ByDayWeekRadio");
    auto* dayList = Find<QComboBox>("DayListCombo");
    EXPECT_EQ(dayList->count(), 8);
    EXPECT_FALSE(Edit("ExeNameEdit")->isEnabled());
    EXPECT_FALSE(byDay->isEnabled());
    EXPECT_FALSE(dayList->isEnabled());
    // Enabled although the application box is off: this edit follows the choice between days of
    // the week and of the month, not the box alone.
    EXPECT_TRUE(Edit("NumsOfMonthEdit")->isEnabled());
    app->setChecked(true);
    EXPECT_TRUE(Edit("ExeNameEdit")->isEnabled());
    EXPECT_TRUE(Edit("TimeAfterEdit")->isEnabled());
    byDay->setChecked(true);
    EXPECT_TRUE(dayList->isEnabled());
    EXPECT_FALSE(Edit("NumsOfMonthEdit")->isEnabled());
    // Switching the application off with the weekly choice still checked reverses both fields: the
    // list is disabled and the month edit becomes available again.
    app->setChecked(false);
    EXPECT_FALSE(dayList->isEnabled());
    EXPECT_TRUE(Edit("NumsOfMonthEdit")->isEnabled());
}

TEST_F(ServerParamsDialogTest, ExceptionAddressesAreCheckedAndAddedOnce) {
    Show(AdminForm());
    const auto add = [&](const char* a, const char* b, const char* c, const char* d) {
        Type("AddressPart1Edit", a);
        Type("AddressPart2Edit", b);
        Type("AddressPart3Edit", c);
        Type("AddressPart4Edit", d);
        Click("AddAddressButton");
    };
    // 256 is above the largest value of an address part.
    add("192", "168", "1", "256");
    add("192", "16a", "1", "1");
    EXPECT_TRUE(Addresses().isEmpty());
    add("192", "168", "1", "10");
    // The repeated address adds no second row, and the list keeps the order in which addresses
    // were first added.
    add("192", "168", "1", "10");
    add("10", "0", "0", "1");
    EXPECT_EQ(Addresses(), (QStringList{"192.168.1.10", "10.0.0.1"}));
    Find<QListWidget>("AddressList")->item(0)->setSelected(true);
    Click("RemoveAddressButton");
    EXPECT_EQ(Addresses(), QStringList{"10.0.0.1"});
    // Form() gathers the current state of the controls, so the removal shows there without Apply
    // being pressed.
    EXPECT_EQ(Dialog->Form().Exceptions.Addresses, std::vector<std::string>{"10.0.0.1"});
}

TEST_F(ServerParamsDialogTest, ThePickersFillTheirFields) {
    Show(AdminForm());
    NextPort = 5002;
    Click("GsmPortsButton");
    // A list field gains the port beside those it has, here 5002 after 5001, while the manager's
    // field below holds a single port and takes the picked one as its whole text.
    EXPECT_EQ(Edit("GsmPortsEdit")->text().toStdString(), AddPortToListText("5001", 5002));
    NextPort = 7100;
    Click("ManagerPortButton");
    EXPECT_EQ(Edit("ManagerPortEdit")->text(), "7100");
    NextPort.reset();
    Click("FirstUnknownPortButton");
    EXPECT_EQ(Edit("FirstUnknownPortEdit")->text(), "");
    // The x makes this no valid list, so the picked port cannot be added: the click shows one
    // message and leaves the text as typed.
    Type("EthPortsEdit", "6001,x");
    NextPort = 6002;
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Click("EthPortsButton");
    EXPECT_EQ(Edit("EthPortsEdit")->text(), "6001,x");
    EXPECT_EQ(Boxes.Shown().size(), 1u);

    Find<QCheckBox>("UserAppCheckBox")->setChecked(true);
    // Gives the answer of the path chooser in advance, so that the click opens no dialog that
    // would wait for a person.
    Dialog->SetNextPath("/usr/bin/env");
    Click("ExeNameButton");
    EXPECT_EQ(Edit("ExeNameEdit")->text(), "/usr/bin/env");
    Dialog->SetNextPath("/tmp");
    Click("ExePathButton");
    EXPECT_EQ(Edit("ExePathEdit")->text(), "/tmp");
    Dialog->SetNextColour(QColor(0x40, 0x80, 0xFF));
    Click("ColourButton");
    // The colour is stored with blue in the high byte and red in the low one: red 0x40, green 0x80
    // and blue 0xFF become 0x00FF8040, the reverse of the usual RGB order.
    EXPECT_EQ(Dialog->Form().General.BrushingColor, 0x00FF8040);
}

TEST_F(ServerParamsDialogTest, ARefusalKeepsTheDialogOpenAndAValidFormCloses) {
    Show(AdminForm());
    Type("GsmPortsEdit", "5001,abc");
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Click("ApplyButton");
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_TRUE(Dialog->isVisible());
    // Result() stays empty until a form is accepted, which is how a caller tells a refused or
    // cancelled dialog from an applied one.
    EXPECT_FALSE(Dialog->Result());

    Type("GsmPortsEdit", "5001,5005");
    Type("ReadTimeOutEdit", "9000");
    Find<QCheckBox>("TextFormatCheckBox")->setChecked(false);
    Find<QCheckBox>("UserAppCheckBox")->setChecked(true);
    // Only the four digits are typed; the result below reads "09:30", so the colon comes from the
    // dialog.
    Type("TimeBeforeEdit", "0930");
    // Enter inside an edit does the same as the Apply button, including the checks.
    QTest::keyClick(Edit("ReadTimeOutEdit"), Qt::Key_Return);
    EXPECT_FALSE(Dialog->isVisible());
    ASSERT_TRUE(Dialog->Result());
    EXPECT_EQ(Dialog->Result()->Ports.ExternalListGSM, "5001,5005");
    EXPECT_EQ(Dialog->Result()->General.ServerReadTimeOut, "9000");
    EXPECT_FALSE(Dialog->Result()->Project.TextFormat);
    EXPECT_EQ(Dialog->Result()->UserApp.TimeBefore, "09:30");
}

// Every control a person can reach says what it is.
void ExpectAccessibleNames(const QWidget& dialog) {
    for (const QWidget* control : dialog.findChildren<QWidget*>()) {
        // isVisibleTo() ignores whether the dialog itself is on screen but is false for controls
        // on pages of a stack that are not current, so a caller has to go through the pages one by
        // one.
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(&dialog)) continue;
        // Direct children of a scroll area, such as its viewport, are parts of Qt's own widget;
        // the name belongs to the area, which is checked by itself.
        if (qobject_cast<const QAbstractScrollArea*>(control->parentWidget())) continue;
        EXPECT_FALSE(control->accessibleName().isEmpty())
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
}

TEST_F(ServerParamsDialogTest, EveryControlHasAnAccessibleName) {
    Show(AdminForm());
    auto* tree = Find<QTreeWidget>("TreeView1");
    // Each page is made current in turn, because the check passes over hidden controls.
    for (int page = 0; page < 7; ++page) {
        tree->setCurrentItem(tree->topLevelItem(page));
        ExpectAccessibleNames(*Dialog);
    }
    TGroupObjConfigDialog group(TGroupObjConfigForm{});
    group.show();
    ExpectAccessibleNames(group);
}

TEST_F(ServerParamsDialogTest, EscapeCancels) {
    Show(AdminForm());
    QTest::keyClick(Dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(Dialog->isVisible());
    // The empty result, not just the closed window, marks the cancel.
    EXPECT_FALSE(Dialog->Result());
}

// Two switches rule groups of controls: CheckBox4 the renaming and CheckBox5 the comment. The test
// turns both off and on again and compares the form read back, first field by field and then as a
// whole.
TEST(GroupObjConfigDialog, TheSwitchesRuleTheirControls) {
    TGroupObjConfigForm form;
    form.QueryMeter = true;
    form.ClearComment = true;
    TGroupObjConfigDialog dialog(form);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto find = [&](const char* name) { return dialog.findChild<QWidget*>(name); };
    auto* rename = dialog.findChild<QCheckBox*>("CheckBox4");
    auto* comment = dialog.findChild<QCheckBox*>("CheckBox5");
    EXPECT_TRUE(find("LabeledEdit1")->isEnabled());
    rename->setChecked(false);
    EXPECT_FALSE(find("LabeledEdit1")->isEnabled());
    EXPECT_FALSE(find("LabeledEdit2")->isEnabled());
    comment->setChecked(false);
    for (const char* name : {"CommentTemplateEdit", "ClearCommentCheckBox", "CheckBox2"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    // Both options came in as true, yet with the switches off they read as false, so an option
    // whose switch is off cannot take effect.
    EXPECT_FALSE(dialog.Form().QueryMeter);
    EXPECT_FALSE(dialog.Form().ClearComment);
    comment->setChecked(true);
    EXPECT_TRUE(find("CheckBox2")->isEnabled());
    // Turning the comment switch on again enables the box but does not bring back its tick:
    // switching off clears the choice rather than hiding it.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBox2")->isChecked());

    rename->setChecked(true);
    QTest::keyClicks(dialog.findChild<QLineEdit*>("LabeledEdit1"), "Obj-");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("LabeledEdit2"), "007");
    dialog.findChild<QCheckBox*>("CheckBox7")->setChecked(true);
    // Comparing with a whole form also catches a change in a field the test never touched, since
    // everything not set here keeps its default.
    TGroupObjConfigForm typed;
    typed.NameTemplate = "Obj-";
    typed.FirstNumber = "007";
    typed.SyncMeterClock = true;
    EXPECT_EQ(dialog.Form(), typed);
    QTest::keyClick(dialog.findChild<QLineEdit*>("LabeledEdit1"), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The real window on a copy of the demo project whose ports are free loopback ports.
class ServerCommandsWindowTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    ServerCommandsWindowTest() {
        // The configuration folder is set before the engine is made, so that the run keeps to the
        // test's own folder rather than the user's settings.
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
        // The tests write to the project, so they work on a copy. Without IDENTSRV_SOURCE_DIR the
        // demo project is looked for under the current directory.
        fs::copy_file(fs::path(source ? source : ".") / "resources/demo.csr", ProjectFile);
        Engine.emplace(FrontEnd, std::vector<std::string>{});
        EXPECT_TRUE(Engine->OpenProject(ProjectFile.string(), {}));
        // The settings are changed on the opened project directly and only then handed on with
        // ApplySettings, before the window shows. Free loopback ports keep the server apart from
        // other programs and from tests running at the same time.
        TCSRProjectFile& project = Engine->Project();
        project.IpInterface = test::kLoopback;
        GsmPort = test::FreeFixedPort();
        project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        project.ExternalListEth = TIntList();
        project.ManagerEnabled = false;
        // Each object gets a free port of its own in place of the one from the demo file.
        AllObjects()->ForEach([](const auto& object) { object->SetPort(test::FreeFixedPort()); });
        Engine->ApplySettings(Settings);
        ShowWindow(Folder.path() / "identsrv.ini");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    ~ServerCommandsWindowTest() override {
        // The window is closed in the destructor body, while the fixture's own members, such as
        // the temporary folder, still exist.
        CloseWindow();
        unsetenv("XDG_CONFIG_HOME");
    }

    static bool WaitUntil(const std::function<bool()>& condition) {
        // qWaitFor keeps the event loop running between checks, so the window and its timers go on
        // working; it gives up after 20 seconds and returns false.
        return QTest::qWaitFor(condition, 20000);
    }
    void Run(TCommand command) {
        // A disabled QAction ignores trigger(), so the command is enabled in the model and in the
        // window first. That way a test reaches the command's own check of the administrator level
        // even when the menu entry would be greyed out.
        Engine->Model().Actions.SetEnabled(command, true);
        QAction* action = Window->findChild<QAction*>(CommandInfo(command).Name);
        ASSERT_TRUE(action);
        action->setEnabled(true);
        action->trigger();
    }
    static std::shared_ptr<TTreeNodeData> DemoObject(const std::string& id) {
        std::shared_ptr<TTreeNodeData> found;
        AllObjects()->ForEach([&](const auto& object) {
            // Identifiers are compared as ten characters with leading zeros, so 20000001 has to be
            // asked for as "0020000001". The result is null if no object has it.
            if (object->ID().ID() == id) found = object;
        });
        return found;
    }
    // Selects the table rows of the objects, the table focused.
    void SelectInTable(const std::vector<std::shared_ptr<TTreeNodeData>>& objects) {
        QTest::keyClick(Window.get(), Qt::Key_F1, Qt::ShiftModifier);
        TConsoleModel& model = Engine->Model();
        // The rows appear only as the event loop runs. The comparison is strict: for two wanted
        // objects the table must have at least three rows before any is selected.
        ASSERT_TRUE(WaitUntil([&] { return model.Table.Count() > objects.size(); }));
        for (size_t row = 0; row < model.Table.Count(); ++row) {
            const auto& object = model.Table.Row(row).Object();
            // Every row is set one way or the other, so a selection left by an earlier call is
            // replaced and not added to.
            model.Table.SetSelected(
                row, std::find(objects.begin(), objects.end(), object) != objects.end());
        }
        model.Focus = TFocusedControl::ObjectTable;
    }

    test::TempFolder Folder{"server-commands"};
    // Built from Folder, so it must stay declared after it; both are ready when the constructor
    // body copies the demo project.
    const fs::path ProjectFile = Folder.path() / "demo.csr";
    uint16_t GsmPort = 0;
};

// Run() enables each action by force, so the refusals seen here come from the commands and not
// from a disabled menu.
TEST_F(ServerCommandsWindowTest, WithoutTheAdministratorLevelTheCommandsAreRefused) {
    ASSERT_FALSE(Engine->Project().AdminLevel());
    bool opened = false;
    Dialogs.SetNextServerParams([&](const TServerParamsForm&) {
        opened = true;
        return std::nullopt;
    });
    for (const TCommand command :
         {TCommand::ParamsServer, TCommand::GroupObjConfig, TCommand::ManualPhoneCall}) {
        // One answer for each command, since each shows a box of its own; the comparison at the
        // end wants exactly three equal texts.
        Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
        Run(command);
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(Boxes.Shown(), (std::vector<QString>(3, Q(kAccessRefusal))));
}

TEST_F(ServerCommandsWindowTest, AParameterChangedWhileTheServerRunsReachesItAndKeepsConnections) {
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    QTest::keyClick(Window.get(), Qt::Key_F9);
    ASSERT_TRUE(WaitUntil([&] { return Engine->Controller().Mode() == smRun; }));
    // Plays a communicator on the GSM port: it waits for the server's single request and answers
    // with its identifier, and the server then ties the connection to the demo object with that
    // number.
    test::TestCommunicator communicator(GsmPort);
    ASSERT_EQ(communicator.ReceiveRequest().size(), 1u);
    communicator.Send({test::IdentificationReply(20000001)});
    const auto object = DemoObject("0020000001");
    ASSERT_TRUE(object);
    ASSERT_TRUE(WaitUntil([&] { return object->Extern().Connected(); }));

    std::optional<TServerParamsForm> opened;
    // The callback takes the place of the dialog: it receives the form the command has prepared,
    // and what it returns counts as the applied form. Returning nullopt would be a cancel.
    Dialogs.SetNextServerParams([&](const TServerParamsForm& form) {
        opened = form;
        TServerParamsForm changed = form;
        changed.General.ServerReadTimeOut = "7000";
        changed.Exceptions.Addresses.push_back("10.1.2.3");
        changed.AutoCall = {true, "2"};
        return changed;
    });
    Run(TCommand::ParamsServer);
    ASSERT_TRUE(opened);
    // The form knows that the server is running, which is what locks the port fields in the real
    // dialog.
    EXPECT_FALSE(opened->ServerIdle);
    EXPECT_TRUE(Boxes.Shown().empty());
    EXPECT_EQ(Engine->Project().ServerReadTimeOut, 7000u);
    // The project and the settings the running server uses are read separately, so a change that
    // stopped at the project would be noticed here.
    EXPECT_EQ(Engine->Controller().Settings()->ServerReadTimeOut, 7000u);
    EXPECT_TRUE(Engine->Controller().Settings()->IsExceptedAddress("10.1.2.3"));
    EXPECT_TRUE(Engine->AutoCall().AutoCallTimerEnabled());
    // The interval is entered in minutes and the timer counts milliseconds: "2" gives 120000.
    EXPECT_EQ(Engine->AutoCall().AutoCallTimerInterval(), 2u * 60000);
    EXPECT_FALSE(Engine->Project().TrafficEnabled);
    // The connection made before the change is still there, so the new settings were taken over
    // without a restart.
    EXPECT_TRUE(object->Extern().Connected());
    // The project took the change: the next write holds it.
    ASSERT_TRUE(WaitUntil([&] { return !Engine->Project().ChangeData(); }));
    // A second project object reads the file from the start, so the value can only come from what
    // was written to disk.
    TCSRProjectFile reread;
    ASSERT_TRUE(reread.ReadProject(ProjectFile.string()));
    EXPECT_EQ(reread.ServerReadTimeOut, 7000u);
}

TEST_F(ServerCommandsWindowTest, TheGroupConfigurationRenamesTheSelectedObjects) {
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    const auto first = DemoObject("0020000001");
    const auto second = DemoObject("0020000002");
    ASSERT_TRUE(first && second);
    SelectInTable({first, second});
    std::optional<TGroupObjConfigForm> opened;
    Dialogs.SetNextGroupObjConfig([&](const TGroupObjConfigForm& form) {
        opened = form;
        TGroupObjConfigForm changed = form;
        changed.NameTemplate = "Obj-";
        changed.FirstNumber = "1";
        return changed;
    });
    Run(TCommand::GroupObjConfig);
    ASSERT_TRUE(opened);
    // The first opening in a session starts from the defaults.
    EXPECT_EQ(*opened, TGroupObjConfigForm{});
    const std::vector<std::string> names = {first->Name(), second->Name()};
    // Numbering starts at the given 1 and goes up by one. Which object comes first depends on the
    // order of the table rows, so both outcomes are accepted.
    EXPECT_TRUE((names == std::vector<std::string>{"Obj-1", "Obj-2"}) ||
                (names == std::vector<std::string>{"Obj-2", "Obj-1"}));
    // The settings stay for the next use.
    Dialogs.SetNextGroupObjConfig([&](const TGroupObjConfigForm& form) {
        opened = form;
        // Cancelled this time: the second run only looks at the form it is given and renames
        // nothing.
        return std::nullopt;
    });
    Run(TCommand::GroupObjConfig);
    EXPECT_EQ(opened->NameTemplate, "Obj-");
}

TEST_F(ServerCommandsWindowTest, TheSelectedObjectsJoinTheCallQueue) {
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    const auto object = DemoObject("0020000002");
    ASSERT_TRUE(object);
    object->PhoneBook().SetPhone0("+70000000001");
    object->PhoneBook().SetMode(pmVoice1);
    // A call already marked as failed must not keep the object out of the queue.
    object->PhoneBook().SetCallFailed(true);
    SelectInTable({object});
    Run(TCommand::ManualPhoneCall);
    // With the server idle the command leaves the queue alone; the same command after the start is
    // what puts the object in.
    EXPECT_FALSE(ViewList(vsMarkPhoneBook)->Contains(object.get()));
    QTest::keyClick(Window.get(), Qt::Key_F9);
    ASSERT_TRUE(WaitUntil([&] { return Engine->Controller().Mode() == smRun; }));
    SelectInTable({object});
    Run(TCommand::ManualPhoneCall);
    // Covers both runs: the one on the idle server did nothing without showing a message either.
    EXPECT_TRUE(Boxes.Shown().empty());
    EXPECT_TRUE(ViewList(vsMarkPhoneBook)->Contains(object.get()));
}

TEST(ServerParamsDialogScreenshots, EveryPage) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    TMessageBoxes boxes;
    TServerParamsForm form = AdminForm();
    form.Ports.UnknownObjectPath = "\\\\Неизвестные подключения\\";
    form.Ports.ManagerEnabled = true;
    form.Ports.ManagerPort = "7000";
    form.Exceptions.Addresses = {"192.168.1.10", "10.0.0.1"};
    form.Exceptions.ExceptionPortList = "1024..1029";
    // No port picker is passed, as no picker button is pressed here.
    TServerParamsDialog dialog(form, Pages(7), boxes, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<QTreeWidget*>("TreeView1");
    for (int page = 0; page < 7; ++page) {
        tree->setCurrentItem(tree->topLevelItem(page));
        QTest::qWait(20);
        const fs::path file =
            fs::path(folder) / ("server-params-" + std::to_string(page + 1) + ".png");
        ASSERT_TRUE(dialog.grab().save(QString::fromStdString(file.string())));
    }
    TGroupObjConfigDialog group(TGroupObjConfigForm{});
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    ASSERT_TRUE(group.grab().save(
        QString::fromStdString((fs::path(folder) / "group-obj-config.png").string())));
}

}  // namespace
}  // namespace identsrv
