// The modem tab and the search tab driven through the real window on the demo project: a modem
// simulated on a pseudo-terminal dials the monitored object (the lamps, a voice call, a CSD call
// in the modem log, a busy call marked failed), a modem that answers garbage or nothing leaves the
// tab usable, the two messages without a chosen modem, the modem dialog's fields, and the search
// with its keys, its messages and its criteria kept in the settings file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/qt/dialogs/ModemDialog.h"
#include "console/qt/panels/LogTabs.h"
#include "platform/SafeFile.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "shell/ConsoleApp.h"
#include "tests/console/qt/window_test_support.h"
#include "tests/modem/PseudoModem.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/ModemsimProcess.h"

namespace identsrv {
// Named: the window's test files are compiled a few together.
namespace modem_search_tabs_test {

namespace fs = std::filesystem;

// The upper bound of one wait, in milliseconds. A wait ends as soon as its condition holds, so the
// full 20 seconds are spent just where a condition stays false.
constexpr int kTabDeadlineMs = 20000;
// COM1 at 9600 baud; the last field marks the modem for calling objects.
constexpr const char* kModem = "1,9600,0,17,0,150,30,0,0,0";
// Differs from kModem in the last field alone: -1 sets the mark, 0 leaves it off.
constexpr const char* kCallingModem = "1,9600,0,17,0,150,30,0,0,-1";

// Polls the condition while the event loop runs, so timers, repaints and queued signals are served
// between two checks. False means the deadline passed; the caller has to assert on it, since
// nothing is recorded here.
template <class Condition>
bool WaitFor(Condition condition) {
    return QTest::qWaitFor(condition, kTabDeadlineMs);
}

// A test first calls Open, which builds engine, application object and window over a private copy
// of the demo project, then acts through keys, clicks and actions and waits for what the window,
// the model or the simulated modem shows. The engine's parts come from TWindowParts, a base class,
// and so would be destroyed after the members declared here. That is why the destructor body takes
// them down itself, while Folder still exists.
class ModemAndSearchTabsTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    // Folder and ProjectFile are initialized before this body runs, so both can be used here. The
    // project is copied because the tests change and may save it; copy_file throws when the source
    // is not found, which fails the test before Open. IDENTSRV_SOURCE_DIR names the source tree,
    // with the current directory as the fallback.
    ModemAndSearchTabsTest() {
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
        fs::copy_file(fs::path(source ? source : ".") / "resources/demo.csr", ProjectFile);
    }

    // Takes down in the reverse order of building: the window refers to the engine's model and the
    // commands of App, and App refers to the engine. Resetting the engine first would leave the
    // other two with dangling references. The environment variable is dropped last, so that the
    // next test starts without this folder.
    ~ModemAndSearchTabsTest() override {
        if (Window && Window->isVisible()) Window->close();
        Window.reset();
        App.reset();
        Engine.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Opens the window with the modems given (their port texts), COM1 being the device, and shows
    // the tab.
    void Open(const std::string& device, const std::vector<std::string>& modems, int tab,
              bool restoreLayout = false) {
        // The same teardown as in the destructor makes a second Open within one test a restart of
        // the console on the same files. On the first call the parts are empty and the resets do
        // nothing.
        if (Window && Window->isVisible()) Window->close();
        Window.reset();
        App.reset();
        Engine.reset();
        // The port mapping has to be in the file before LoadAppSettings reads it. Appending keeps
        // what an earlier run of the window saved there. With an empty device no mapping is
        // written, which suits the tests that need no modem to answer.
        if (!device.empty()) {
            fs::create_directories(SettingsFile.parent_path());
            std::ofstream(SettingsFile, std::ios::app) << "[ComPorts]\nCOM1=" << device << "\n";
        }
        Settings = LoadAppSettings(SettingsFile);
        Engine.emplace(FrontEnd, std::vector<std::string>{});
        // A failed ASSERT in this helper returns from Open alone; the test that called it goes on
        // with the parts built so far.
        ASSERT_TRUE(Engine->OpenProject(ProjectFile.string(), {}));
        TCSRProjectFile& project = Engine->Project();
        // The addresses and ports of the project copy are replaced between opening and Start: the
        // loopback interface, one fresh port for the GSM list, none for the Ethernet list, and a
        // fresh port for each object below. A change made after Start would come too late for
        // whatever Start opens.
        project.IpInterface = test::kLoopback;
        project.ExternalListGSM = TIntList(std::to_string(test::FreeFixedPort()));
        project.ExternalListEth = TIntList();
        project.ManagerEnabled = false;
        project.ModemWaitAnswer = 1500;
        AllObjects()->ForEach([](const auto& object) { object->SetPort(test::FreeFixedPort()); });
        // The modems are added before the engine starts and the window is built, so the list shows
        // them from the beginning. Their order here is their index in Engine->Modems() and their
        // row in the tab.
        for (const std::string& modem : modems)
            project.ModemList.Add(std::make_shared<TModemSettings>(modem, "AT"));
        Engine->ApplySettings(Settings);
        // App needs the engine, and the window needs the commands of App, so this order is fixed.
        // App and FrontEnd get the window afterwards, once it exists.
        App.emplace(*Engine, FrontEnd, Settings, SettingsFile);
        Window = std::make_unique<TMainWindow>(Engine->Model(), App->Commands(), Boxes, Dialogs);
        App->SetWindow(Window.get());
        FrontEnd.SetWindow(Window.get());
        // Without restoreLayout the window ignores the saved criteria and sizes, even if the
        // settings file holds them. Only the search test asks for them, on its second Open.
        if (restoreLayout) Window->ApplyLayout(TWindowLayout::Of(Settings));
        Engine->Start({}, false);
        Window->show();
        // Clicks are aimed at rectangles of the laid-out widgets, so the window has to be on
        // screen before a test asks for one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Find<QTabWidget>("TabControl1")->setCurrentIndex(tab);
    }

    // Records a failure and returns null when no child of that type has the name. EXPECT is used
    // because ASSERT needs a function returning void.
    template <class T>
    T* Find(const QString& name) {
        T* found = Window->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // The object name of an action is the name of its command, so a test can trigger the command
    // without going through a menu.
    QAction* Action(TCommand command) { return Find<QAction>(CommandInfo(command).Name); }
    QListWidget* Modems() { return Find<QListWidget>("ListView4"); }
    QTableView* ModemLog() { return Find<QTableView>("ListView5"); }
    QLineEdit* CommandLine() { return Find<QLineEdit>("ModemCommandLine"); }
    // A lamp's color is the window role of its label's palette; no pixels are read.
    QColor Lamp(const char* name) { return Find<QLabel>(name)->palette().color(QPalette::Window); }
    TConsoleModel& Model() { return Engine->Model(); }

    // Walks the whole list, as ForEach is given no way to stop. Null when no object has the id, so
    // callers assert on the result before using it.
    static std::shared_ptr<TTreeNodeData> DemoObject(const std::string& id) {
        std::shared_ptr<TTreeNodeData> found;
        AllObjects()->ForEach([&](const auto& object) {
            if (object->ID().ID() == id) found = object;
        });
        return found;
    }

    // Whether some row of the modem log holds the text.
    bool LogHolds(const std::string& text) {
        // Looks for a substring in column 1, the data column; the time in column 0 is not
        // searched. Older rows count too: "(COM1) AT" would also be found in "(COM1) ATE0", so a
        // short text proves something only if it is asked for before a longer one is sent.
        QAbstractItemModel* log = ModemLog()->model();
        for (int row = 0; row < log->rowCount(); ++row) {
            if (log->data(log->index(row, 1)).toString().toStdString().find(text) !=
                std::string::npos)
                return true;
        }
        return false;
    }

    // The key starts the server and returns before it necessarily runs, hence the wait for the
    // mode. Open has to come first, as the key goes to the shown window.
    void StartServer() {
        QTest::keyClick(Window.get(), Qt::Key_F9);
        ASSERT_TRUE(WaitFor([&] { return Engine->Controller().Mode() == smRun; }));
    }

    // Shows all objects and clicks the object's row: it becomes the monitored object.
    void ClickObjectRow(const TTreeNodeData& object) {
        // The object's row exists only once the table has been filled, and its place is not known
        // beforehand. The condition stores the index it finds, so after the wait row holds the
        // value of the successful check; a negative one means the object is not in the table yet.
        QTest::keyClick(Window.get(), Qt::Key_F1, Qt::ShiftModifier);
        ptrdiff_t row = -1;
        ASSERT_TRUE(WaitFor([&] { return (row = Model().Table.IndexOf(&object)) >= 0; }));
        auto* table = Find<QTableView>("ListView1");
        // visualRect gives viewport coordinates, so the click must go to the viewport and not to
        // the table, whose header would shift the point.
        const QRect cell = table->visualRect(table->model()->index(static_cast<int>(row), 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    void ClickModemRow(int row) {
        // The list may be filled after the window shows. Row 0 needs a count of at least 1; before
        // that item(row) would be null.
        ASSERT_TRUE(WaitFor([&] { return Modems()->count() > row; }));
        const QRect rect = Modems()->visualItemRect(Modems()->item(row));
        QTest::mouseClick(Modems()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Types the line into the modem command line and presses Enter.
    void Enter(const QString& line) {
        // The key press returns after the command has been handled, including any wait for the
        // modem. An answer that is to arrive during that wait must therefore be scheduled before
        // this call.
        CommandLine()->setFocus();
        CommandLine()->setText(line);
        QTest::keyClick(CommandLine(), Qt::Key_Return);
    }

    // Folder stands first because the three paths below are built from it, and members are
    // initialized in the order of their declaration.
    test::TempFolder Folder{"modemtab"};
    const fs::path ProjectFile = Folder.path() / "demo.csr";
    const fs::path SettingsFile = Folder.path() / "identsrv" / "identsrv.ini";
    // The name under which the simulator offers its pseudo-terminal; the tests pass it on to Open
    // as the device of COM1.
    const fs::path Link = Folder.path() / "modem0";
};

TEST_F(ModemAndSearchTabsTest, TheChosenModemDialsTheMonitoredObjectByVoiceAndByCSD) {
    asio::io_context io;
    // Port 0 lets the system pick a free one, read back below for the simulator's option. The
    // acceptor already listens once constructed, so a data call can connect although nothing here
    // accepts it and io is never run.
    asio::ip::tcp::acceptor far(io, {asio::ip::make_address(test::kLoopback), 0});
    const std::string endpoint =
        std::string(test::kLoopback) + ":" + std::to_string(far.local_endpoint().port());
    // One number serves both kinds of call: a voice call to 100 is answered OK, a data call to 100
    // is connected to the acceptor above.
    test::TModemsimProcess modem({"--link", Link.string(), "--voice", "100=OK", "--data",
                                  "100=" + endpoint, "--guard-time", "200"});
    ASSERT_FALSE(modem.Device().empty()) << modem.Output();
    Open(Link.string(), {kModem}, TLogTabs::kModemTab);

    EXPECT_EQ(ModemLog()->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Время");
    EXPECT_EQ(ModemLog()->model()->headerData(1, Qt::Horizontal).toString().toStdString(),
              "Данные");
    // The lamps are compared while no command has been sent yet: grey stands for a line whose
    // state is not known, in contrast to red for one that is off.
    ASSERT_TRUE(WaitFor([&] { return Modems()->count() == 1; }));
    EXPECT_EQ(Modems()->item(0)->text().toStdString(), "COM1");
    const QColor grey(128, 128, 128), green(0, 128, 0), red(255, 0, 0);
    for (const char* lamp :
         {"RINGSignal", "DTRSignal", "RTSSignal", "DCDSignal", "DSRSignal", "CTSSignal"})
        EXPECT_EQ(Lamp(lamp), grey) << lamp;

    StartServer();
    const auto object = DemoObject("0020000001");
    ASSERT_TRUE(object);
    // The number has to match the simulator's options, and it also appears in the caption of the
    // dial action checked below.
    object->PhoneBook().SetPhone0("100");
    ClickObjectRow(*object);
    ClickModemRow(0);
    const auto controller = Engine->Modems().Item(0);
    // Choosing object and modem are two separate clicks; the dial actions make sense once the two
    // are joined, so the owner is awaited first.
    ASSERT_TRUE(WaitFor([&] { return controller->Owner() == object; }))
        << "the monitored object works with the chosen modem";
    EXPECT_TRUE(controller->ModemInfo().UseDefault());
    ASSERT_TRUE(WaitFor([&] {
        return Action(TCommand::ATD1)->isEnabled() &&
               Action(TCommand::ATD1)->text().toStdString() == "Голосовое по первому номеру 100";
    })) << Action(TCommand::ATD1)->text().toStdString();

    // The dial opens the port: DTR and RTS light, the lines a pseudo-terminal lacks are red.
    Action(TCommand::ATD1)->trigger();
    // The simulator's own output proves that the command reached the modem; the lamps and the log
    // then show that the window followed.
    EXPECT_TRUE(modem.WaitForLine("dial number=100 mode=voice result=OK")) << modem.Output();
    EXPECT_TRUE(WaitFor([&] {
        return Lamp("DTRSignal") == green && Lamp("RTSSignal") == green &&
               Lamp("DCDSignal") == red && Lamp("RINGSignal") == red;
    }));
    // The semicolon at the end of a dial command asks for a voice call.
    EXPECT_TRUE(WaitFor([&] { return LogHolds("(COM1) ATD100;"); }));
    // The voice call is hung up first. The data call is started when its action becomes enabled
    // again, since a trigger on a disabled action does nothing.
    Action(TCommand::ATH0)->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action(TCommand::ATDCSD1)->isEnabled(); }));

    Action(TCommand::ATDCSD1)->trigger();
    EXPECT_TRUE(modem.WaitForLine("connect number=100 endpoint=" + endpoint)) << modem.Output();
    EXPECT_TRUE(WaitFor([&] {
        return LogHolds("Открыто CSD соединение с объектом \"Котельная\" по внешнему порту COM1");
    }));
    // Hanging up is possible once its action is enabled; the log line about the closed connection
    // is the counterpart of the opening one above.
    EXPECT_TRUE(WaitFor([&] { return Action(TCommand::ATH0)->isEnabled(); }));
    Action(TCommand::ATH0)->trigger();
    EXPECT_TRUE(WaitFor([&] { return LogHolds("Закрыто CSD соединение с объектом"); }));
}

// No modem or object is clicked here. The modem carries the mark for calling objects, the server
// runs, and putting the object into the phone book list is what brings the call about. Number and
// mode are set before Add, so that the call finds them: SetPhone1 holds the second number, which
// pmVoice2 dials.
TEST_F(ModemAndSearchTabsTest, ABusyVoiceCallOfTheCallQueueMarksTheCallFailed) {
    test::TModemsimProcess modem({"--link", Link.string(), "--voice", "200=BUSY"});
    ASSERT_FALSE(modem.Device().empty()) << modem.Output();
    Open(Link.string(), {kCallingModem}, TLogTabs::kModemTab);
    StartServer();
    const auto object = DemoObject("0020000002");
    ASSERT_TRUE(object);
    object->PhoneBook().SetPhone1("200");
    object->PhoneBook().SetMode(pmVoice2);
    ViewList(vsMarkPhoneBook)->Add(object);
    EXPECT_TRUE(modem.WaitForLine("dial number=200 mode=voice result=BUSY")) << modem.Output();
    EXPECT_TRUE(WaitFor([&] { return object->PhoneBook().CallFailed(); }));
    EXPECT_TRUE(WaitFor([&] { return LogHolds("(COM1) BUSY"); }));
}

TEST_F(ModemAndSearchTabsTest, AModemThatAnswersGarbageOrNothingLeavesTheTabUsable) {
    // Here the test itself is the modem: nothing answers unless pty.Send is called.
    test::TPseudoModem pty;
    Open(pty.Path(), {kModem}, TLogTabs::kModemTab);
    ClickModemRow(0);
    ASSERT_TRUE(WaitFor([&] { return Engine->Modems().GetModemDefault() != nullptr; }));

    // Garbage while "AT" waits; the window goes on painting meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The text begins with a zero byte, so it is built with an explicit length; from the bare
        // pointer the string would be empty. Subtracting 1 leaves out the terminator of the
        // literal.
        static constexpr char kGarbage[] = "\0\xFF\x1B[2J\x7F garbage\r\n\r\n";
        if (++ticks == 3) pty.Send(std::string(kGarbage, sizeof kGarbage - 1));
    });
    // The ticker runs before Enter is called, because Enter comes back only when the command is
    // over. The garbage goes out once, on the third tick, about 150 ms after the start.
    ticker.start(50);
    Enter("AT");
    // More than 10 ticks of 50 ms mean at least 550 ms inside Enter with the event loop running.
    // Had the garbage at 150 ms ended the command, the count would have stayed near 3; had the
    // wait blocked the loop, near 0.
    EXPECT_GT(ticks, 10) << "events were served while the modem was waited for";
    ticker.stop();
    EXPECT_TRUE(WaitFor([&] { return LogHolds("(COM1) AT"); }));
    EXPECT_TRUE(WaitFor([&] { return LogHolds("garbage"); }));

    // Silence: the command gives up; a modem that answers again is heard.
    Enter("ATE0");
    EXPECT_TRUE(WaitFor([&] { return LogHolds("(COM1) ATE0"); }));
    // Armed before Enter so that it fires during the wait for ATV1. No OK was sent earlier in this
    // test, so the log line can come from this answer alone.
    QTimer::singleShot(300, [&] { pty.Send("OK\r\n"); });
    Enter("ATV1");
    EXPECT_TRUE(WaitFor([&] { return LogHolds("(COM1) OK"); }));
    EXPECT_TRUE(Modems()->isEnabled());
    EXPECT_TRUE(CommandLine()->isEnabled());
}

TEST_F(ModemAndSearchTabsTest, WithoutAChosenModemTheCommandLineAndTheDialMenuSaySo) {
    Open({}, {}, TLogTabs::kModemTab);
    // The answer is laid down before the key, because the box is asked for while the key is being
    // handled.
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Enter("ATD100");
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Нет выбранного модема!");
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    QTest::mouseClick(Find<QToolButton>("DialButton"), Qt::LeftButton);
    // The two texts differ, so the last one shown proves that the button brought up a box of its
    // own.
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Нет ни одного выбранного модема!");
}

TEST_F(ModemAndSearchTabsTest, TheModemDialogFiltersTheTimeOutAndTakesItsFieldsOver) {
    // The dialog is tested on its own, with neither window nor engine. PortIndex counts from zero,
    // so 4 shows as COM5.
    TModemDialog form;
    form.PortIndex = 4;
    form.BaudRateText = "";
    form.ParityIndex = 1;
    form.SystemTimeOutText = "45";
    form.CallMode = true;
    form.InitStr = "ATZ";
    TModemSettingsDialog dialog(form);
    auto* rate = dialog.findChild<QComboBox*>("BaudRateBox");
    EXPECT_EQ(dialog.findChild<QComboBox*>("PortBox")->currentText().toStdString(), "COM5");
    EXPECT_EQ(rate->currentText().toStdString(), "") << "a rate not in the list shows empty";
    EXPECT_EQ(rate->count(), 14);
    EXPECT_EQ(dialog.findChild<QComboBox*>("ParityBox")->currentText().toStdString(), "Нечет");
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("AutoCallModeCheckBox")->isChecked());

    auto* timeOut = dialog.findChild<QLineEdit*>("SystemTimeEdit");
    struct TCase {
        const char* Typed;
        const char* Shown;
    };
    // Keys are sent one at a time, so the field reacts to each intermediate text: for 250 it has
    // to let 2 and 25 stand. A text of x ends as 1, and 0 ends as 30. The last case leaves 250 in
    // the field, which Form() is expected to return below.
    for (const TCase& typed : {TCase{"x", "1"}, TCase{"0", "30"}, TCase{"250", "250"}}) {
        timeOut->clear();
        QTest::keyClicks(timeOut, typed.Typed);
        EXPECT_EQ(timeOut->text().toStdString(), typed.Shown) << typed.Typed;
    }
    // The keys add to what the field holds; it is empty because the form was given an empty rate.
    QTest::keyClicks(rate->lineEdit(), "19200");
    const TModemDialog taken = dialog.Form();
    EXPECT_EQ(taken.PortIndex, 4);
    EXPECT_EQ(taken.BaudRateText, "19200");
    EXPECT_EQ(taken.ParityIndex, 1);
    EXPECT_EQ(taken.SystemTimeOutText, "250");
    EXPECT_TRUE(taken.CallMode);
    EXPECT_EQ(taken.InitStr, "ATZ");
    // Each named edit, box and button needs a name for assistive tools. Children without an object
    // name are passed over.
    for (auto* field : dialog.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) ||
                             qobject_cast<QCheckBox*>(field) || qobject_cast<QPushButton*>(field);
        if (control && !field->objectName().isEmpty()) {
            EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
        }
    }
}

TEST_F(ModemAndSearchTabsTest, TheModemSettingsReachTheModemAndItsRowWhenApplied) {
    Open({}, {kModem}, TLogTabs::kModemTab);
    ClickModemRow(0);
    // The form starts from the modem's present settings, so that just the three fields changed
    // here differ. Index 2 becomes COM3 in the row.
    TModemDialog form = TModemDialog::Of(*Engine->Modems().Item(0));
    form.PortIndex = 2;
    form.CallMode = true;
    form.BaudRateText = "12345x";
    // Handed over beforehand, as the double click below asks Dialogs for the result.
    Dialogs.SetNextModemDialog(form);
    QTest::mouseDClick(Modems()->viewport(), Qt::LeftButton, {},
                       Modems()->visualItemRect(Modems()->item(0)).center());
    ASSERT_TRUE(WaitFor([&] { return Modems()->item(0)->text().toStdString() == "COM3"; }));
    const TRS485Info& info = Engine->Modems().Item(0)->ModemInfo();
    EXPECT_EQ(info.Baudrate(), 9600u) << "a rate that is no number is stored as 9600";
    EXPECT_TRUE(info.CallModeEnabled());
    EXPECT_TRUE(Engine->Project().ChangeData());
}

TEST_F(ModemAndSearchTabsTest, TheSearchWalksTheMatchesByItsKeysAndKeepsItsCriteria) {
    Open({}, {}, 3);
    auto* name = Find<QCheckBox>("SeachByNameCheck");
    auto* port = Find<QCheckBox>("SeachByPortCheck");
    auto* nameText = Find<QLineEdit>("SeachByName");
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::mouseClick(port, Qt::LeftButton);
    Find<QLineEdit>("SeachByPort")->setText("6003");
    nameText->setText(QString::fromUtf8("Насосная"));
    // The name of the first selected row, or an empty string when none is selected or the row has
    // no object. The conditional yields a temporary, which the const reference keeps alive to the
    // end of the lambda.
    const auto selected = [&] {
        const ptrdiff_t row = Model().Table.FirstSelected();
        const auto& object =
            row < 0 ? nullptr : Model().Table.Row(static_cast<size_t>(row)).Object();
        return object ? object->Name() : std::string();
    };

    // Enter in an edit starts from the beginning; F3 goes on; past the last one the message.
    nameText->setFocus();
    QTest::keyClick(nameText, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return selected() == "Насосная №1"; })) << selected();
    QTest::keyClick(Window.get(), Qt::Key_F3);
    EXPECT_TRUE(WaitFor([&] { return selected() == "Насосная №2"; })) << selected();
    // Both matches have been visited, so the next F3 ends in the message with the count; its
    // answer has to be ready.
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    QTest::keyClick(Window.get(), Qt::Key_F3);
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_EQ(Boxes.Shown().back().toStdString(),
              "Поиск объектов закончен. Найдено 2 из 4 объектов!");
    // Ctrl+F starts again.
    QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return selected() == "Насосная №1"; })) << selected();
    // A second click on each box clears it, leaving no criterion to search by.
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::mouseClick(port, Qt::LeftButton);
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Не выбран ни один из критериев поиска");

    // The color picked in the dialog, kept with the other criteria at the close.
    QTest::mouseClick(Find<QCheckBox>("SeachByBgColorCheck"), Qt::LeftButton);
    // The lowest byte is red: 0x00FFFF has red 255, green 255 and blue 0, which is yellow. The
    // file holds the same number in decimal, 65535, and the pixel checked at the end is
    // QColor(255, 255, 0).
    Dialogs.SetNextColor(0x00FFFF);
    QTest::mouseClick(Find<QToolButton>("ChooseSearchColorButton"), Qt::LeftButton);
    // The criteria are written when the window closes, so the file is read after that. Texts are
    // kept even where their check box is off.
    Window->close();
    const std::string ini = ReadWholeFile(SettingsFile);
    for (const char* line : {"SeachByNameCheck=0", "SeachByPortCheck=0", "SeachByPort=6003",
                             "SeachByBgColorCheck=1", "SeachByBgColor=65535"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    // One byte per letter, eight for the eight letters of the name; in UTF-8 there would be
    // sixteen.
    EXPECT_NE(ini.find("SeachByName=\xCD\xE0\xF1\xEE\xF1\xED\xE0\xFF"), std::string::npos)
        << "Windows-1251";

    // The restart reads the file just written, and the last argument has the saved layout applied.
    Open({}, {}, 3, true);
    EXPECT_EQ(Find<QLineEdit>("SeachByName")->text().toStdString(), "Насосная");
    EXPECT_TRUE(Find<QCheckBox>("SeachByBgColorCheck")->isChecked());
    QCheckBox* color = Find<QCheckBox>("SeachByBgColorCheck");
    // A point near the right edge at half height, away from the indicator on the left, so that the
    // background is what gets sampled.
    EXPECT_EQ(color->grab().toImage().pixelColor(color->width() - 2, color->height() / 2),
              QColor(255, 255, 0))
        << "the check box shows the color searched for";
}

TEST_F(ModemAndSearchTabsTest, TheModemLastChosenIsChosenAgainWhenTheProjectOpens) {
    // The second modem's settings carry the mark of the chosen one.
    Open({}, {kModem, "2,9600,0,17,0,150,30,0,-1,-1"}, TLogTabs::kModemTab);
    // The ninth field is the mark, -1 for the second modem and 0 in kModem. The second row is
    // therefore expected to be current without a click.
    ASSERT_TRUE(WaitFor([&] { return Modems()->count() == 2; }));
    EXPECT_EQ(Modems()->item(1)->text().toStdString(), "COM2");
    EXPECT_TRUE(WaitFor([&] { return Modems()->currentRow() == 1; }));
    EXPECT_EQ(Engine->Modems().GetModemDefault(), Engine->Modems().Item(1));
    // Choosing the first moves the mark.
    ClickModemRow(0);
    // At most one modem is to carry the mark, so both are checked: setting it on one has to clear
    // it on the other.
    EXPECT_TRUE(Engine->Modems().Item(0)->ModemInfo().UseDefault());
    EXPECT_FALSE(Engine->Modems().Item(1)->ModemInfo().UseDefault());
}

TEST_F(ModemAndSearchTabsTest, TheCommandLineKeepsItsSavedLinesBesideTheProject) {
    Open({}, {kModem}, TLogTabs::kModemTab);
    const fs::path saved = ProjectFile.parent_path() / "ModemCmdLines.txt";
    // The menu of the command line, as the operator opens it; null when none came up.
    const auto menuEntries = [&] {
        // The signal is emitted directly instead of simulating a right click. An empty result
        // means that no menu came up before the deadline, and the comparison then fails.
        std::vector<std::string> entries;
        Q_EMIT CommandLine()->customContextMenuRequested(QPoint(5, 5));
        QMenu* menu = nullptr;
        WaitFor([&] {
            // Menus of earlier calls may still be children of the edit, so just a visible one
            // counts. Closing it below keeps it from being taken for the next one.
            for (QMenu* shown : CommandLine()->findChildren<QMenu*>()) {
                if (shown->isVisible()) menu = shown;
            }
            return menu != nullptr;
        });
        if (!menu) return entries;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) entries.push_back(action->text().toStdString());
        }
        menu->close();
        return entries;
    };
    const std::vector<std::string> plain{"Копировать в буфер", "Вставить из буффера",
                                         "Сохранить в файле строку"};
    EXPECT_EQ(menuEntries(), plain) << "no file yet";

    CommandLine()->setFocus();
    CommandLine()->setText("ATI3");
    // Focus can arrive later than setFocus returns, so it is awaited before the line is stored.
    ASSERT_TRUE(WaitFor([&] { return CommandLine()->hasFocus(); }));
    Action(TCommand::StoreModemCmdLine)->trigger();
    EXPECT_EQ(ReadWholeFile(saved), "ATI3\r\n");
    std::vector<std::string> withLine{"Вставить строку ATI3"};
    // The saved lines stand before the three fixed entries.
    withLine.insert(withLine.end(), plain.begin(), plain.end());
    EXPECT_EQ(menuEntries(), withLine);

    // A file far too large for saved lines: the menu has none, and it is not written over.
    std::ofstream(saved, std::ios::binary | std::ios::trunc) << std::string(3 << 20, '\xFF');
    EXPECT_EQ(menuEntries(), plain);
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Action(TCommand::StoreModemCmdLine)->trigger();
    // The file keeps its 3145728 bytes. Appending "ATI3\r\n" would add 6, and writing the file
    // anew would leave 6.
    EXPECT_EQ(fs::file_size(saved), size_t{3} << 20);
}

TEST_F(ModemAndSearchTabsTest, TheAdministratorAddsAndRemovesModems) {
    Open({}, {}, TLogTabs::kModemTab);
    const TModemDialog fresh = TModemDialog::ForNewModem();
    EXPECT_EQ(fresh.PortIndex, 0);
    EXPECT_EQ(fresh.BaudRateText, "9600");
    // Adding a modem needs the administrator level; the action is enabled some time after the
    // level is set.
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    ASSERT_TRUE(WaitFor([&] { return Action(TCommand::AddModem)->isEnabled(); }));

    // Closed without "Применить": no modem.
    Dialogs.SetNextModemDialog(std::nullopt);
    Action(TCommand::AddModem)->trigger();
    // Both the rows of the tab and the project's own list are compared, here and after adding and
    // removing, since the two have to stay in step.
    EXPECT_EQ(Modems()->count(), 0);
    EXPECT_EQ(Engine->Project().ModemList.Snapshot().size(), 0u);

    TModemDialog form = fresh;
    form.PortIndex = 6;
    form.CallMode = true;
    Dialogs.SetNextModemDialog(form);
    Action(TCommand::AddModem)->trigger();
    ASSERT_EQ(Modems()->count(), 1);
    EXPECT_EQ(Modems()->item(0)->text().toStdString(), "COM7");
    EXPECT_EQ(Engine->Project().ModemList.Snapshot().size(), 1u);
    EXPECT_TRUE(Engine->Project().ChangeData());

    // Removal works on the chosen modem, so the row is clicked and the action awaited before it is
    // triggered.
    ClickModemRow(0);
    ASSERT_TRUE(WaitFor([&] { return Action(TCommand::RemoveModem)->isEnabled(); }));
    Action(TCommand::RemoveModem)->trigger();
    EXPECT_EQ(Modems()->count(), 0);
    EXPECT_EQ(Engine->Project().ModemList.Snapshot().size(), 0u);
}

// The menus are read without being opened. Separators become "-", so their places are compared
// along with the order of the actions.
TEST_F(ModemAndSearchTabsTest, TheModemListsMenuHoldsTheModemCommandsInTheirOrder) {
    Open({}, {kModem}, TLogTabs::kModemTab);
    auto* menu = Find<QMenu>("ModemListMenu");
    std::vector<std::string> names;
    for (QAction* action : menu->actions())
        names.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(names, (std::vector<std::string>{"AddModemAction", "RemoveModemAction", "-",
                                               "ListenModemAction", "ATH0Action", "StopModemAction",
                                               "-", "BreakUserCommandAction", "-",
                                               "ModemConfigAction", "-", "RefreshAction"}));
    auto* dial = Find<QMenu>("DialMenu");
    names.clear();
    for (QAction* action : dial->actions())
        names.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"ATD1Action", "ATD2Action", "-", "ATDCSD1Action",
                                               "ATDCSD2Action"}));
}

TEST_F(ModemAndSearchTabsTest, ModemAndSearchTabsScreenshots) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    // Without the variable the test is skipped, not failed, so a usual run writes no pictures.
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    const auto picture = [&](const std::string& name) {
        return QString::fromStdString((fs::path(folder) / name).string());
    };
    test::TModemsimProcess modem({"--link", Link.string(), "--voice", "100=OK"});
    ASSERT_FALSE(modem.Device().empty()) << modem.Output();
    Open(Link.string(), {kModem, "2,115200,0,17,0,150,30,0,0,-1"}, TLogTabs::kModemTab);
    Window->resize(1280, 800);
    const auto object = DemoObject("0020000001");
    ASSERT_TRUE(object);
    object->PhoneBook().SetPhone0("100");
    ClickObjectRow(*object);
    ClickModemRow(0);
    ASSERT_TRUE(WaitFor([&] { return Action(TCommand::ATD1)->isEnabled(); }));
    Action(TCommand::ATD1)->trigger();
    // The picture is to show a finished exchange, so the modem's reply must be in the log first.
    // The short wait after it lets pending repaints happen.
    ASSERT_TRUE(WaitFor([&] { return LogHolds("(COM1) OK"); }));
    QTest::qWait(100);
    ASSERT_TRUE(Window->grab().save(picture("modem-tab.png")));

    TModemSettingsDialog dialog(TModemDialog::Of(*Engine->Modems().Item(0)), Window.get());
    // show() returns at once, where exec() would hold the test until the dialog closes.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.grab().save(picture("modem-dialog.png")));
    dialog.close();

    Find<QTabWidget>("TabControl1")->setCurrentIndex(3);
    Find<QCheckBox>("SeachByNameCheck")->setChecked(true);
    Find<QLineEdit>("SeachByName")->setText(QString::fromUtf8("Насосная"));
    Find<QCheckBox>("SeachByBgColorCheck")->setChecked(true);
    // The color is prepared before the click on the button that asks for it.
    Dialogs.SetNextColor(0x00FFFF);
    QTest::mouseClick(Find<QToolButton>("ChooseSearchColorButton"), Qt::LeftButton);
    QTest::qWait(100);
    ASSERT_TRUE(Window->grab().save(picture("search-tab.png")));
}

}  // namespace modem_search_tabs_test
}  // namespace identsrv
