// The console window driven as an operator drives it, on the demo project: its caption and tree,
// the view filter shortcuts and menu, the log cap, the monitored-object label, a communicator
// coming online, the server commands and their enabling, and what closing saves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "console/model/forms/ObjectParamsEditing.h"
#include "console/qt/LogListModel.h"
#include "console/qt/QtTranslation.h"
#include "console/qt/dialogs/ObjectParamsRoute.h"
#include "console/qt/panels/IndentedRowDelegate.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"
#include "platform/SingleInstance.h"
#include "project/FileString.h"
#include "project/TransferText.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ServerOperations.h"
#include "shell/ConsoleApp.h"
#include "tests/console/qt/window_test_support.h"
#include "tests/events/pipeline_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// The upper bound, 20 seconds, for the waits that are given it here. A wait returns as soon as its
// condition holds, so the length costs time only when a test is about to fail. One test sets the
// server's read timeout to ten minutes so that it can't run out within this bound.
constexpr int kDeadlineMs = 20000;

// Waits, with the event loop running, until the condition holds.
template <class Condition>
bool WaitUntil(Condition condition) {
    // The condition is polled again and again while events are processed, so it must stand being
    // run many times. Several callers rely on this and assign a row number or move a scroll bar
    // inside the condition. On a timeout the result is false, and it is the caller that turns it
    // into a test failure.
    return QTest::qWaitFor(condition, kDeadlineMs);
}

// The real window on a copy of the demo project whose ports are free loopback ports, with the
// settings file in a folder of the test's own.
class MainWindowTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    // Only the project file and the folder are prepared here. Each test calls Open itself, which
    // lets it queue answers for the boxes first, or run the whole program through RunConsoleWindow
    // with no window of the fixture.
    MainWindowTest() { test::UseTestFolder(Folder.path(), ProjectFile); }

    // Opens the window; RunOnStart and the cap of the event log as given, the layout of the
    // settings file applied as the program does when asked.
    void Open(bool runOnStart = false, int32_t maxLogCount = 300, bool restoreLayout = false) {
        // Whatever an earlier call left is taken down first, so a test may call Open several
        // times, as the restart test does. Without it the engine would be replaced while the old
        // window and application built on it still existed.
        Close();
        Engine.emplace(FrontEnd, std::vector<std::string>{});
        // A failed ASSERT returns from Open only, not from the test that called it: the failure is
        // recorded and the test goes on with what was built so far.
        ASSERT_TRUE(Engine->OpenProject(ProjectFile.string(), {}));
        TCSRProjectFile& project = Engine->Project();
        // The project is adjusted between opening and Engine->Start. The copy keeps one external
        // port, a free one on loopback that test communicators connect to through GsmPort. The
        // manager is off unless a test turns it on before it starts the server.
        project.IpInterface = test::kLoopback;
        GsmPort = test::FreeFixedPort();
        project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        project.ExternalListEth = TIntList();
        project.ManagerEnabled = false;
        project.MaxLogCount = maxLogCount;
        // Each object gets a port of its own from the pool of free ones, so a test can connect a
        // client to object->Port() without meeting the ports written in the demo file.
        AllObjects()->ForEach([](const auto& object) { object->SetPort(test::FreeFixedPort()); });
        Settings.RunOnStart = runOnStart;
        Engine->ApplySettings(Settings);
        // The order follows the dependencies: the application needs the engine, the window needs
        // the application's commands, and only then can the application and the front end be told
        // of the window.
        App.emplace(*Engine, FrontEnd, Settings, SettingsFile);
        Window = std::make_unique<TMainWindow>(Engine->Model(), App->Commands(), Boxes, Dialogs);
        App->SetWindow(Window.get());
        FrontEnd.SetWindow(Window.get());
        // The saved layout goes on before the window is shown, so the window first appears with
        // it. With no settings file yet, LoadAppSettings still gives a layout to apply, which is
        // how the first-start test gets its window.
        if (restoreLayout) Window->ApplyLayout(TWindowLayout::Of(LoadAppSettings(SettingsFile)));
        Engine->Start({}, false);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get(), kDeadlineMs));
    }

    // The teardown is explicit because Folder, a member here, is destroyed before the TWindowParts
    // base that holds the window and the engine. Closing a visible window also saves its settings,
    // so both steps must come while the folder still exists. The environment variable goes last so
    // that it doesn't reach the next test of the same process.
    ~MainWindowTest() override {
        if (Window && Window->isVisible()) Window->close();
        Close();
        unsetenv("XDG_CONFIG_HOME");
    }

    // The demo object with the identifier.
    static std::shared_ptr<TTreeNodeData> DemoObject(const std::string& id) {
        // ForEach visits every object even after a match, so with duplicate identifiers the last
        // one would be returned. With no match the pointer stays null, which callers check before
        // they use it.
        std::shared_ptr<TTreeNodeData> found;
        AllObjects()->ForEach([&](const auto& object) {
            if (object->ID().ID() == id) found = object;
        });
        return found;
    }

    // The communicator answers identification as the demo object 0020000001, whose identifier
    // is bound to no port; the object once it is online, null otherwise.
    std::shared_ptr<TTreeNodeData> Identify(test::TestCommunicator& communicator) {
        // The object is looked up before anything is read from the socket. The communicator must
        // first receive a request of exactly one item, and only then is the reply sent. The reply
        // carries the plain number 20000001, which matches the ten-character identifier 0020000001
        // once the leading zeros are added.
        const auto object = DemoObject("0020000001");
        if (!object || communicator.ReceiveRequest().size() != 1) return nullptr;
        communicator.Send({test::IdentificationReply(20000001)});
        return WaitUntil([&] { return object->Extern().Connected(); }) ? object : nullptr;
    }

    // F9 starts the server; then the all-objects view is shown. False when the server did not
    // run.
    bool StartServerShowingAllObjects() {
        // The key goes to the window itself, so the shortcut is tested along with the start. The
        // function doesn't wait for the all-objects view after Shift+F1: callers wait for the row
        // they need.
        QTest::keyClick(&W(), Qt::Key_F9);
        if (!WaitUntil([&] { return Mode() == smRun; })) return false;
        QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
        return true;
    }

    // Shows the all-objects view (or keeps the view shown) and clicks its first object row; false
    // when none showed.
    bool ClickFirstObjectRow(bool allObjects = true) {
        // With allObjects false the filter in force stays. The screenshot test uses this to click
        // an object in the view of active ones, so that the object it monitors is online.
        if (allObjects) QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
        int row = -1;
        // The counter lives outside the lambda so that it still holds the index of the match when
        // the wait ends. The kind of the row has to be checked because group rows stand among the
        // object rows: in a filtered view row 0 can be a group.
        const bool shown = WaitUntil([&] {
            for (row = 0; row < Table()->model()->rowCount(); ++row) {
                if (Model().Table.Row(static_cast<size_t>(row)).Kind == rkObject) return true;
            }
            return false;
        });
        if (!shown) return false;
        QTableView* table = Table();
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        // visualRect gives coordinates of the viewport, not of the table with its headers, so the
        // click must go to the viewport to land on the row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        return true;
    }

    TMainWindow& W() { return *Window; }
    // The window's widgets and actions by their object names.
    template <class T>
    T* Find(const QString& name) {
        // A function that returns a value can't use ASSERT, so a missing widget is reported by
        // name with EXPECT and null is returned. The object names are therefore part of what these
        // tests fix: renaming a widget breaks them here.
        T* found = Window->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // The lookup relies on the window giving each action the name from the command table as its
    // object name.
    QAction* Action(TCommand command) { return Find<QAction>(CommandInfo(command).Name); }
    // The view filter commands in the order of the "Вид" menu.
    QAction* ViewAction(size_t position) { return Find<QAction>(kViewCommands[position].Name); }
    QTreeView* Tree() { return Find<QTreeView>("TreeView1"); }
    QTableView* Table() { return Find<QTableView>("ListView1"); }
    QTabWidget* Tabs() { return Find<QTabWidget>("TabControl1"); }
    QLabel* SelectObjectLabel() { return Find<QLabel>("SelectObjectLabel"); }
    QLabel* FrameMonitorHeader() { return Find<QLabel>("FrameMonitorHeader"); }
    QLineEdit* FrameInput() { return Find<QLineEdit>("FrameTreeNodeDataUserSendEdit"); }
    QLabel* StatusPanel(size_t index) { return Find<QLabel>(QString("StatusPanel%1").arg(index)); }
    QTableView* EventLog() { return Find<QTableView>("ListView2"); }
    // The cast is unchecked: it holds as long as the log model is set on the view directly. A
    // proxy model put between them would have to be unwrapped here.
    TLogListModel* EventLogModel() { return static_cast<TLogListModel*>(EventLog()->model()); }
    TConsoleModel& Model() { return Engine->Model(); }
    TThreadServiceMode Mode() { return Engine->Controller().Mode(); }

    // Runs the ring (through the log box, as the program does) until the window shows it.
    void Refresh() {
        // The request comes before the wait, and the wait ends when the log box is empty, so lines
        // queued before the call have been taken from it too. Tests call this before they look at
        // enabled commands or rows, because those follow the state with a delay.
        TConsoleViews::RequestRefresh();
        EXPECT_TRUE(WaitUntil([&] { return Engine->LogBox().Count() == 0; }));
    }

    void Close() {
        // The reverse of the order in Open: the window uses the application's commands and the
        // engine's model, and the application uses the engine. Resetting something already empty
        // does nothing, so the call is harmless before the first Open and when repeated.
        Window.reset();
        App.reset();
        Engine.reset();
    }

    // The folder must stay declared before the two paths, which are computed from it: members are
    // initialised in the order of declaration. The constructor's body already uses ProjectFile.
    test::TempFolder Folder{"window"};
    const fs::path ProjectFile = Folder.path() / "demo.csr";
    const fs::path SettingsFile = Folder.path() / "identsrv" / "identsrv.ini";
    // Zero until Open picks a free port, and a new one after each Open, so communicators have to
    // be created after the call.
    uint16_t GsmPort = 0;
};

// The collapse is followed by a full refresh, because a refresh that expanded the top node again
// would undo what the operator did. The wait before it makes sure the first expansion has already
// happened and can't come later.
TEST_F(MainWindowTest, CaptionTreeAndTheTopNodeExpandedOnce) {
    Open();
    EXPECT_EQ(W().windowTitle().toStdString(), "Сервер идентификации QX. Версия 20.04.06.05");
    QAbstractItemModel* tree = Tree()->model();
    ASSERT_EQ(tree->rowCount(), 1);
    const QModelIndex top = tree->index(0, 0);
    EXPECT_EQ(tree->data(top).toString().toStdString(), "demo.csr");
    ASSERT_TRUE(WaitUntil([&] { return Tree()->isExpanded(top); }));
    EXPECT_GT(tree->rowCount(top), 0) << "the demo's groups are under the top node";

    // Expanded once: the operator's collapse stays.
    Tree()->collapse(top);
    Refresh();
    // The index is taken anew from the model, since an index kept across a refresh may no longer
    // be valid.
    EXPECT_FALSE(Tree()->isExpanded(Tree()->model()->index(0, 0)));
}

// The position in the array is the function key less one and also the position in the menu: i = 9
// presses Shift+F10, expects vsBgColor and expects the tenth action to be checked. A filter added
// or moved has to change all three orders together.
TEST_F(MainWindowTest, ShiftFunctionKeysChooseTheFiltersAndTheMenuChecksTheCurrentOne) {
    Open();
    const TXViewStyle expected[12] = {vsTotal,          vsSelected,       vsUnknown,
                                      vsUnactive,       vsMarkPhoneBook,  vsInternalActive,
                                      vsExternalActive, vsBothConnection, vsAnyConnection,
                                      vsBgColor,        vsBgColorActive,  vsBleachedUnactive};
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(&W(), static_cast<Qt::Key>(Qt::Key_F1 + i), Qt::ShiftModifier);
        ASSERT_TRUE(WaitUntil([&] { return XViewStyle() == expected[i]; })) << "Shift+F" << i + 1;
        // XViewStyle changes before the check marks do, so the window is refreshed before they are
        // read. The loop then looks at all twelve actions, so a mark left on the previous filter
        // fails as well as one missing on the new filter.
        Refresh();
        for (int j = 0; j < 12; ++j) EXPECT_EQ(ViewAction(j)->isChecked(), i == j) << i << j;
    }
}

TEST_F(MainWindowTest, DoubleClickOnTheFirstStatusPanelsChoosesTheirFilters) {
    Open();
    Refresh();
    // The panel for all objects comes last, when vsMarkPhoneBook is in force from the step before,
    // so reaching vsTotal proves that its double-click did something.
    const std::pair<size_t, TXViewStyle> cases[] = {
        {1, vsExternalActive}, {2, vsUnknown}, {3, vsMarkPhoneBook}, {0, vsTotal}};
    for (const auto& [panel, style] : cases) {
        QLabel* label = StatusPanel(panel);
        QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
        EXPECT_TRUE(WaitUntil([&] { return XViewStyle() == style; })) << panel;
    }
}

TEST_F(MainWindowTest, TheEventLogKeepsItsCapAndWithoutOneKeepsEverything) {
    for (const int32_t cap : {300, 0}) {
        Open(false, cap);
        TLogListModel* log = EventLogModel();
        // The start of the engine may have logged lines of its own. They are removed so that the
        // counts below are those of the test's lines alone.
        Model().EventLog.Clear();
        for (int i = 0; i < 301; ++i) AddToLogBox("строка " + std::to_string(i), lbInfo);
        const int expected = cap == 0 ? 301 : 300;
        ASSERT_TRUE(WaitUntil([&] {
            return log->rowCount() == expected &&
                   log->data(log->index(expected - 1, 1), Qt::DisplayRole).toString() ==
                       QString::fromUtf8("строка 300");
        })) << cap
            << ": " << log->rowCount();
        EXPECT_EQ(log->data(log->index(0, 1), Qt::DisplayRole).toString().toStdString(),
                  cap == 0 ? "строка 0" : "строка 1");
        EXPECT_EQ(EventLog()->model()->rowCount(), expected);
    }
}

TEST_F(MainWindowTest, AGroupRowDoubleClickedInAFilteredViewShowsAllItsObjectsUntilAgain) {
    Open();
    const auto coloured = DemoObject("0020000001");
    ASSERT_TRUE(coloured);
    // The colour is a number with red in the lowest byte: 65535 is 255 + 255 * 256, so red and
    // green are full and blue is zero, which gives the yellow expected below.
    coloured->SetBrushingColor(65535);
    QTest::keyClick(&W(), Qt::Key_F10, Qt::ShiftModifier);
    QAbstractItemModel* table = Table()->model();
    // The two rows are the group row and the one coloured object. Its neighbour in the group has
    // no colour and is left out until the group row is double-clicked, which makes three rows.
    ASSERT_TRUE(WaitUntil([&] { return XViewStyle() == vsBgColor && table->rowCount() == 2; }));
    EXPECT_EQ(table->data(table->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(),
              QColor(255, 255, 0))
        << "colour 65535 paints the row yellow";

    // The position is looked up again for each double-click, since the first one changes the rows.
    // The click is sent to the native window, so the centre of the cell is mapped from the
    // viewport to the window's coordinates.
    const auto doubleClickGroupRow = [&] {
        // Through the window system, as a person's double-click comes: press, release, press.
        QWidget* viewport = Table()->viewport();
        const QRect cell = Table()->visualRect(table->index(0, 0));
        QTest::mouseDClick(W().windowHandle(), Qt::LeftButton, {},
                           viewport->mapTo(&W(), cell.center()));
    };
    doubleClickGroupRow();
    EXPECT_TRUE(WaitUntil([&] { return table->rowCount() == 3; })) << "both objects of the group";
    doubleClickGroupRow();
    EXPECT_TRUE(WaitUntil([&] { return table->rowCount() == 2; }));
}

// The same object is measured in two views, so its icon and text are equal and the difference of
// the two left edges is the indent alone. This must be exactly one step of the delegate.
TEST_F(MainWindowTest, FilteredViewsIndentObjectRowsUnderTheirGroupRowsByOneStep) {
    Open();
    const auto object = DemoObject("0020000001");
    ASSERT_TRUE(object);
    // How far from the left edge of its first cell the object's row starts to show something;
    // -1 while it has no row.
    const auto contentsLeft = [&] {
        // A negative index means the view doesn't hold the object yet. The lambda passes on -1,
        // which the waits below take as a reason to try again.
        const ptrdiff_t row = Model().Table.IndexOf(object.get());
        if (row < 0) return -1;
        QTableView* table = Table();
        const QRect cell = table->visualRect(table->model()->index(static_cast<int>(row), 0));
        const QImage image = table->viewport()->grab().toImage();
        // The background is sampled one pixel inside the cell at half its height, which has to be
        // a spot with nothing drawn on it. The scan goes column by column from the left, so the
        // first pixel of another colour gives the leftmost extent of the contents at whatever
        // height it lies. An exact comparison is enough, as both colours come from the same
        // picture.
        const QColor background = image.pixelColor(cell.left() + 1, cell.center().y());
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
                if (image.pixelColor(x, y) != background) return x - cell.left();
            }
        }
        return -1;
    };
    QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
    int filtered = -1;
    ASSERT_TRUE(
        WaitUntil([&] { return XViewStyle() == vsTotal && (filtered = contentsLeft()) >= 0; }));
    // The unfiltered view shows the objects of the selected group, so the object's own group is
    // selected before the filter changes. The condition checks the filter first, so a row still
    // laid out for the old view isn't measured.
    Model().Tree.Select(object->List()->Node());
    TConsoleViews::SetViewStyle(vsSelected);
    int tree = -1;
    ASSERT_TRUE(
        WaitUntil([&] { return XViewStyle() == vsSelected && (tree = contentsLeft()) >= 0; }));
    EXPECT_EQ(filtered - tree, TIndentedRowDelegate::kStep) << filtered << " " << tree;
}

TEST_F(MainWindowTest, AnotherGroupOrFilterShowsTheNameColumnAgain) {
    Open();
    // The window is made narrow so that the columns don't fit and the horizontal scroll bar gets a
    // range. With everything in view there would be nothing to scroll and the test would prove
    // nothing.
    W().resize(500, 600);
    QScrollBar* scroll = Table()->horizontalScrollBar();
    // Both an action and a check: it moves the bar to its end and tells whether that is away from
    // the start. While the bar has no range, maximum and minimum are equal and it returns false,
    // so as a wait condition it tries again until the table is laid out.
    const auto scrolledRight = [&] {
        scroll->setValue(scroll->maximum());
        return scroll->value() > scroll->minimum();
    };
    const auto atStart = [&] { return scroll->value() == scroll->minimum(); };
    QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return XViewStyle() == vsTotal && Table()->model()->rowCount(); }));
    Refresh();
    ASSERT_TRUE(WaitUntil(scrolledRight));
    // The refresh between scrolling and the check matters: an ordinary refresh of the same view
    // must not throw the operator back to the first column. Only a change of filter or group may
    // do so, as the two steps below show.
    Refresh();
    EXPECT_FALSE(atStart()) << "the same view keeps its scroll position";

    TConsoleViews::SetViewStyle(vsSelected);
    EXPECT_TRUE(WaitUntil(atStart)) << "another filter";
    ASSERT_TRUE(WaitUntil(scrolledRight));
    TTreeNode* top = Model().Tree.Top();
    ASSERT_TRUE(top && !top->Children().empty());
    Model().Tree.Select(top->Children().front().get());
    Refresh();
    EXPECT_TRUE(WaitUntil(atStart)) << "another group";
}

TEST_F(MainWindowTest, TheManagersListenCommandsShowInTheObjectsRowWithoutARefresh) {
    Open();
    const uint16_t managerPort = test::FreeFixedPort();
    // The manager's port is set after Open, which had turned the manager off, and before F9, so
    // that the server starts with it.
    Engine->Project().ManagerEnabled = true;
    Engine->Project().ManagerPort = managerPort;
    ASSERT_TRUE(StartServerShowingAllObjects());
    const auto object = DemoObject("0020000001");
    ASSERT_TRUE(object);
    ptrdiff_t row = -1;
    // The row must first show image 1, that of a listened port. Otherwise the later change to 10
    // and back to 1 could be mistaken for the row's first filling.
    ASSERT_TRUE(WaitUntil([&] {
        row = Model().Table.IndexOf(object.get());
        return row >= 0 && Model().Table.Row(static_cast<size_t>(row)).ImageIndex == 1;
    })) << "listened from the start";

    test::Client manager(managerPort);
    const std::string port = std::to_string(object->Port());
    const std::pair<const char*, int> cases[] = {{"STOP", 10}, {"START", 1}};
    // STOP comes first because the object is listened to from the start, and START then brings
    // back the original state, so both directions are seen. Refresh isn't called in this loop: the
    // row has to follow the manager's command on its own.
    for (const auto& [option, image] : cases) {
        manager.Send("ILISTEN IPORT=" + port + " " + option + "\r\n");
        std::string reply;
        ASSERT_TRUE(WaitUntil([&] {
            manager.Poll(reply);
            // An answer ends with a line holding a single dot. The text is kept outside the
            // condition because the answer may arrive in pieces over several polls.
            return reply.ends_with("\r\n.\r\n");
        })) << option;
        EXPECT_EQ(object->InternPortListened(), image == 1) << option;
        EXPECT_TRUE(WaitUntil([&] {
            return Model().Table.Row(static_cast<size_t>(row)).ImageIndex == image;
        })) << option
            << ": " << Model().Table.Row(static_cast<size_t>(row)).ImageIndex;
    }
}

// The test needs the model to be out of date on purpose: the arrows are lit while the window is
// shown, go out in the object while it is hidden, and the row must catch up on the next show
// although no new traffic asks for a refresh.
TEST_F(MainWindowTest, ArrowsClearedWhileTheWindowWasHiddenAreGoneWhenItShowsAgain) {
    Open();
    ASSERT_TRUE(StartServerShowingAllObjects());
    test::TestCommunicator communicator(GsmPort);
    const auto object = Identify(communicator);
    ASSERT_TRUE(object);
    test::Client client(object->Port());
    ASSERT_TRUE(WaitUntil([&] { return object->Intern().Connected(); }));
    ptrdiff_t row = -1;
    ASSERT_TRUE(WaitUntil([&] { return (row = Model().Table.IndexOf(object.get())) >= 0; }));
    // The first two sub-item images are the row's arrows, and a value above zero means that one is
    // drawn. One byte from the client is enough to light one.
    const auto arrows = [&] {
        const auto& images = Model().Table.Row(static_cast<size_t>(row)).SubItemImages;
        return images[0] > 0 || images[1] > 0;
    };
    client.Send("x");
    ASSERT_TRUE(WaitUntil(arrows));
    W().hide();
    const TIOStateIndicator& icons = object->IOState();
    // Cleared, and no refresh of the row waits any more.
    ASSERT_TRUE(WaitUntil([&] {
        return icons.LeftIcon() == 0 && icons.RightIcon() == 0 && Engine->LogBox().Count() == 0;
    }));
    // This guards the meaning of the last step. If the row had been updated while the window was
    // hidden, the wait after show() would succeed at once without the show doing any work.
    ASSERT_TRUE(arrows()) << "the hidden window's row was not written";
    W().show();
    EXPECT_TRUE(WaitUntil([&] { return !arrows(); }));
}

// Blue is a passing state, so the wait for it comes straight after the click and the text is
// checked before the colour is waited for again. Black at the end shows that the highlight goes
// away without further input.
TEST_F(MainWindowTest, TheMonitoredObjectsLabelTurnsBlueThenBlackAgain) {
    Open();
    ASSERT_TRUE(ClickFirstObjectRow());
    const auto colour = [&] { return SelectObjectLabel()->palette().color(QPalette::WindowText); };
    ASSERT_TRUE(WaitUntil([&] { return colour() == QColor(0, 0, 255); }));
    EXPECT_NE(SelectObjectLabel()->text().indexOf(QString::fromUtf8("Выбран объект - ")), -1);
    EXPECT_TRUE(WaitUntil([&] { return colour() == QColor(0, 0, 0); }));
}

TEST_F(MainWindowTest, TheMonitoredObjectsTrafficHeadsTheFrameMonitorWithDetailsInItsTooltip) {
    Open();
    // The page must be the current one before the header is looked at. A widget on a page that
    // isn't shown counts as invisible, and the check for no monitored object would pass for the
    // wrong reason.
    Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(FrameMonitorHeader()->isVisibleTo(&W())) << "no object is monitored";
    // All objects get the same count, so it doesn't matter which of them stands in the first row.
    // 1536 bytes are 1.5 times 1024, which the header shows as 1,5 КБ, while the tooltip keeps the
    // exact number.
    AllObjects()->ForEach(
        [](const auto& object) { object->Counters().Get().AddSent(TTrafficSide::External, 1536); });
    ASSERT_TRUE(ClickFirstObjectRow());
    QLabel* header = FrameMonitorHeader();
    ASSERT_TRUE(WaitUntil([&] { return header->isVisibleTo(&W()); }));
    EXPECT_TRUE(header->text().startsWith(QString::fromUtf8("От объекта 0 Б, к объекту 1,5 КБ")))
        << header->text().toStdString();
    EXPECT_NE(header->toolTip().indexOf(QString::fromUtf8("передано 1536 байт")), -1)
        << header->toolTip().toStdString();
}

TEST_F(MainWindowTest, F9StartsTheServerAndACommunicatorComingOnlineShowsInItsRowAndTheBar) {
    Open();
    EXPECT_FALSE(Action(TCommand::Save)->isEnabled()) << "no administrator level";
    Refresh();
    EXPECT_TRUE(Action(TCommand::StartServer)->isEnabled());
    EXPECT_FALSE(Action(TCommand::StopServer)->isEnabled());
    QTest::keyClick(&W(), Qt::Key_F9);
    ASSERT_TRUE(WaitUntil([&] { return Mode() == smRun; }));
    // The commands are enabled and disabled by a later update of the window, not by the change of
    // mode itself, so this is a second wait and not part of the first.
    ASSERT_TRUE(WaitUntil([&] {
        return Action(TCommand::StopServer)->isEnabled() &&
               !Action(TCommand::StartServer)->isEnabled();
    }));

    QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
    test::TestCommunicator communicator(GsmPort);
    const auto object = Identify(communicator);
    ASSERT_TRUE(object);
    ASSERT_TRUE(
        WaitUntil([&] { return StatusPanel(1)->text() == QString::fromUtf8("Активных - 1 "); }));
    // The row is looked up only once the status bar counts the object as active. The all-objects
    // view has it then, and the index can be used without a further wait for the row.
    const ptrdiff_t row = Model().Table.IndexOf(object.get());
    ASSERT_GE(row, 0);
    EXPECT_TRUE(WaitUntil([&] {
        const int image = Model().Table.Row(static_cast<size_t>(row)).ImageIndex;
        return image == 2 || image == 11;
    }));

    QTest::keyClick(&W(), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return Mode() == smIdle; }));
}

TEST_F(MainWindowTest, FrameInputCommandFileAndCloseReachTheChosenObjectsCommunicator) {
    Open();
    // The command file's request waits for a reply longer than any wait here: only the close
    // command can end the connection in time.
    Engine->Project().ServerReadTimeOut = 600000;
    ASSERT_TRUE(StartServerShowingAllObjects());
    test::TestCommunicator communicator(GsmPort);
    const auto object = Identify(communicator);
    ASSERT_TRUE(object);
    ptrdiff_t row = -1;
    ASSERT_TRUE(WaitUntil([&] { return (row = Model().Table.IndexOf(object.get())) >= 0; }));
    QTableView* table = Table();
    const QRect cell = table->visualRect(table->model()->index(static_cast<int>(row), 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // The click has to choose this object, because the input line and the command file below send
    // to the chosen one. Only its communicator is connected to read them.
    ASSERT_EQ(MonitoredObject(), object);

    QLineEdit* input = FrameInput();
    // A comma isn't accepted as a separator: nothing is sent, and the error text takes the place
    // of the input. Blanks, small letters and a single digit are fine, so the next line, fd 8 1f,
    // goes out as the three bytes FD 08 1F.
    input->setText("FD,08");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->text().toStdString(), "Неправильный формат данных");
    input->setText("fd 8 1f");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(communicator.Socket.Receive(3), std::string("\xFD\x08\x1F"));

    const fs::path commands = Folder.path() / "commands.txt";
    // The first line has a comment after its data and the second is nothing but a comment. The
    // communicator must therefore get one request of one item, whose first three bytes are those
    // before the semicolon.
    std::ofstream(commands) << "FD 08 1F ; identify\n; comment only\n";
    // The keyboard focus is put on the table, and the model must have learnt of it before the
    // command is triggered, because the commands read the focus from the model and not from Qt.
    table->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Model().Focus == TFocusedControl::ObjectTable; }));
    Dialogs.SetNextFileName(QString::fromStdString(commands.string()));
    Action(TCommand::SendCmdFromFile)->trigger();
    const std::vector<std::string> items = communicator.ReceiveRequest();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].substr(0, 3), std::string("\xFD\x08\x1F"));

    // Closing is for the administrator.
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    // An explicitly disabled action ignores trigger(), so the window has to take in the new level
    // first. The result is then checked at both ends: the object is no longer connected, and the
    // communicator's socket sees the close.
    Refresh();
    Action(TCommand::CloseByServer)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return !object->Extern().Connected(); }));
    EXPECT_TRUE(communicator.Socket.WaitClosed());
}

// The server is stopped by hand between the first show and the second. If the start were tied to
// each show, the mode would be smRun again at the end.
TEST_F(MainWindowTest, RunOnStartStartsTheServerOnceAcrossHideAndShow) {
    Open(true);
    ASSERT_TRUE(WaitUntil([&] { return Mode() == smRun; }));
    StopServer(&Engine->Controller());
    ASSERT_TRUE(WaitUntil([&] { return Mode() == smIdle; }));
    W().hide();
    W().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get(), kDeadlineMs));
    // One turn of the event loop, so that a start queued by the show would get its chance before
    // the check that none happened.
    QTest::qWait(0);
    EXPECT_EQ(Mode(), smIdle);
}

// The column gets a width that the test chose, so the saved value must come from the live table.
// close() only hides the window and the fixture still owns it, so the tree and the table can be
// compared with the file afterwards.
TEST_F(MainWindowTest, ClosingSavesTheLayoutAndAsksNothing) {
    Open();
    Table()->setColumnWidth(2, 211);
    W().close();
    EXPECT_TRUE(Boxes.Shown().empty());
    ASSERT_TRUE(fs::exists(SettingsFile));
    const TAppSettings saved = LoadAppSettings(SettingsFile);
    EXPECT_EQ(saved.ColumnWidths[2], 211);
    EXPECT_EQ(saved.ColumnWidths[0], Table()->columnWidth(0));
    EXPECT_EQ(saved.Panel3Width, Tree()->width());
    EXPECT_EQ(saved.AutoLoad, ProjectFile);
    EXPECT_EQ(Mode(), smIdle);
}

// The same change and the same queued answer are tried twice, and only the level differs. Without
// it the window closes and the answer is never asked for. With it Cancel stops the whole exit, and
// the window has to stay visible.
TEST_F(MainWindowTest, ExitAsksAboutUnsavedChangesOnlyWithAdministratorLevel) {
    Open();
    Engine->Project().SetChangeData(true);
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Cancel);
    Action(TCommand::Exit)->trigger();
    EXPECT_TRUE(Boxes.Shown().empty()) << "no administrator level, no question";
    EXPECT_FALSE(W().isVisible());

    Open();
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    Engine->Project().SetChangeData(true);
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Cancel);
    Action(TCommand::Exit)->trigger();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].toStdString(), "Данные были изменены, но не сохранены. Сохранить?");
    EXPECT_TRUE(W().isVisible()) << "Cancel ends the command";
}

TEST_F(MainWindowTest, OpenNewAndSaveAskForNamesAndKeepWhatTheyShould) {
    Open();
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    Refresh();
    // The caption is read from the tree's model each time it is called, since opening or creating
    // a project changes it.
    const auto topCaption = [&] {
        return Tree()->model()->data(Tree()->model()->index(0, 0)).toString().toStdString();
    };

    // Open another project: its name on the top node, the settings remember it, the
    // administrator level is gone.
    const fs::path other = Folder.path() / "other.csr";
    fs::copy_file(ProjectFile, other);
    Dialogs.SetNextFileName(QString::fromStdString(other.string()));
    // The answer to the file dialog is queued before the key, because the command runs to its end
    // inside keyClick. That is why the caption and the file name can be checked right after it
    // without a wait.
    QTest::keyClick(&W(), Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(topCaption(), "other.csr");
    EXPECT_EQ(Engine->Project().FileName(), other.string());
    EXPECT_FALSE(Engine->Project().AdminLevel());
    EXPECT_EQ(LoadAppSettings(SettingsFile).AutoLoad, other);
    ASSERT_TRUE(WaitUntil([&] { return AllObjects()->Count() == 4; }));
    // Opening a project ends the administrator level. After the refresh the open command itself is
    // disabled, so each part that follows has to ask for the level again.
    Refresh();
    EXPECT_FALSE(Action(TCommand::OpenFile)->isEnabled());

    // A file that is no project: the error names it.
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    Refresh();
    const fs::path broken = Folder.path() / "broken.csr";
    // The quotation mark is never closed, so the file can't be read as a project. The box must
    // name the file, and the level must be gone afterwards, even though the opening failed.
    std::ofstream(broken) << "Object,\"broken";
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Dialogs.SetNextFileName(QString::fromStdString(broken.string()));
    Action(TCommand::OpenFile)->trigger();
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Не удалось открыть файл " + broken.string());
    EXPECT_FALSE(Engine->Project().AdminLevel())
        << "what was read of it is not written over the file";

    // A new project keeps the server settings but no external ports; saving it asks for a name.
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    // A port that the test sets itself, so that finding it in the new project shows that the
    // server settings were carried over. The external ports and the objects, in contrast, must
    // both be empty.
    Engine->Project().ManagerPort = 7123;
    Action(TCommand::CreateNewFile)->trigger();
    EXPECT_EQ(topCaption(), "noname.csr");
    EXPECT_EQ(Engine->Project().ManagerPort, 7123);
    EXPECT_EQ(Engine->Project().ExternalListGSM.Count(), 0);
    EXPECT_EQ(AllObjects()->Count(), 0);
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    const fs::path named = Folder.path() / "named.csr";
    Dialogs.SetNextFileName(QString::fromStdString(named.string()));
    // A new project has only a placeholder name, so Save has to ask for one. The file then exists
    // under the answer, and the project takes that name as its own.
    Action(TCommand::Save)->trigger();
    EXPECT_TRUE(fs::exists(named));
    EXPECT_EQ(Engine->Project().FileName(), named.string());
}

// Both commands drop the objects that the label may refer to. The monitored object must be gone as
// soon as the command returns, while the label is cleared by the next update and is waited for.
TEST_F(MainWindowTest, OpenAndNewLeaveNoMonitoredObjectInTheLabel) {
    Open();
    const fs::path other = Folder.path() / "other.csr";
    fs::copy_file(ProjectFile, other);
    const std::pair<const char*, TCommand> cases[] = {{"open", TCommand::OpenFile},
                                                      {"new", TCommand::CreateNewFile}};
    for (const auto& [name, command] : cases) {
        // In the second round this clicks in the copy opened by the first, which holds the same
        // objects. A monitored object and a label with text are required first, otherwise an empty
        // label at the end would mean nothing.
        ASSERT_TRUE(ClickFirstObjectRow()) << name;
        ASSERT_TRUE(MonitoredObject()) << name;
        ASSERT_TRUE(WaitUntil([&] { return !SelectObjectLabel()->text().isEmpty(); })) << name;
        ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
        Refresh();
        Dialogs.SetNextFileName(QString::fromStdString(other.string()));
        Action(command)->trigger();
        EXPECT_FALSE(MonitoredObject()) << name;
        EXPECT_TRUE(WaitUntil([&] { return SelectObjectLabel()->text().isEmpty(); }))
            << name << ": " << SelectObjectLabel()->text().toStdString();
    }
}

TEST_F(MainWindowTest, ANewProjectNotSavedLeavesTheSettingsNamingTheLastProjectFile) {
    // The last line of the lambda makes sure that the case is the intended one: the new project
    // has a name but no file on disk. The settings must not point the next start at such a name.
    const auto newProject = [&] {
        ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
        Refresh();
        Action(TCommand::CreateNewFile)->trigger();
        ASSERT_FALSE(fs::exists(Engine->Project().FileName()));
    };
    Open();
    newProject();
    W().close();
    EXPECT_EQ(LoadAppSettings(SettingsFile).AutoLoad, ProjectFile);

    // A new project saved under a name is the last project file then.
    Open();
    newProject();
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    const fs::path named = Folder.path() / "named.csr";
    Dialogs.SetNextFileName(QString::fromStdString(named.string()));
    Action(TCommand::Save)->trigger();
    ASSERT_TRUE(fs::exists(named));
    // After the save a second unsaved project is created, so the settings must go back to the last
    // file that exists, named.csr, and neither to the demo project nor to the new name.
    newProject();
    W().close();
    EXPECT_EQ(LoadAppSettings(SettingsFile).AutoLoad, named);
}

// The program's real entry function is run here, which blocks until its window closes. The test
// therefore looks at the window from a timer that runs inside that event loop. The file ends its
// line with a line break, so the accepted case also shows that the break isn't taken as part of
// the password.
TEST_F(MainWindowTest, TheAdministratorPasswordFileGivesTheWindowTheAdministratorLevel) {
    const fs::path passwordFile = Folder.path() / "admin-password";
    const std::pair<const char*, bool> cases[] = {{"739251\n", true}, {"739250\n", false}};
    for (const auto& [line, admin] : cases) {
        std::ofstream(passwordFile) << line;
        THeadlessOptions options;
        options.ProjectFile = ProjectFile.string();
        options.AdminPasswordFile = passwordFile.string();
        // The record of boxes goes on across both rounds, so the count is taken before each run
        // and compared with the one after it.
        const size_t boxes = Boxes.Shown().size();
        Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
        // Once the window is there and the ring has filled it: the state of a command for the
        // administrator only, then the window closes, which ends the run.
        std::optional<bool> enabled;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = dynamic_cast<TMainWindow*>(widget);
                if (!window) continue;
                // The timer must stop before the wait below. WaitUntil processes events, so a
                // running timer would enter this function again every 10 ms.
                look.stop();
                auto* action = window->findChild<QAction*>(CommandInfo(TCommand::Save).Name);
                auto* panel = window->findChild<QLabel*>("StatusPanel0");
                const QString filled = QString::fromUtf8("Всего объектов - 4 ");
                // The text of the panel tells that the ring has filled the window. Read earlier,
                // the action might still have its initial state. If the text never comes, the
                // optional stays empty and the ASSERT after the run reports it.
                if (action && panel && WaitUntil([&] { return panel->text() == filled; }))
                    enabled = action->isEnabled();
                // The window is closed whether or not the panel was filled, because nothing else
                // ends the run: noStop stays false.
                window->close();
                return;
            }
        });
        look.start(10);
        const std::atomic<bool> noStop{false};
        // The result is 0 in both rounds: a wrong password costs the level and shows one box, but
        // the server runs on.
        EXPECT_EQ(RunConsoleWindow(options, Boxes, Dialogs, noStop), 0) << line;
        ASSERT_TRUE(enabled.has_value()) << line;
        EXPECT_EQ(*enabled, admin) << line;
        if (admin) {
            EXPECT_EQ(Boxes.Shown().size(), boxes);
        } else {
            ASSERT_EQ(Boxes.Shown().size(), boxes + 1);
            EXPECT_EQ(Boxes.Shown().back().toStdString(),
                      "Неверный пароль администратора в файле " + passwordFile.string() +
                          "; сервер работает без прав администратора");
        }
    }
}

TEST_F(MainWindowTest, TheFrameInputLineStoresLinesAndOffersThemInItsMenu) {
    Open();
    Tabs()->setCurrentIndex(1);
    QLineEdit* input = FrameInput();
    // The store command takes the line from the input that has the focus, so the focus must have
    // arrived before the action is triggered.
    input->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return input->hasFocus(); }));
    for (const char* line : {"FD 08 1F", "FD 01"}) {
        input->setText(line);
        Action(TCommand::StoreModemCmdLine)->trigger();
    }
    EXPECT_EQ(ReadWholeFile(Folder.path() / "FrameCmdLines.txt"), "FD 08 1F\r\nFD 01\r\n");

    // The line is emptied so that the final check sees only what the menu inserts. The menu is
    // then asked for by emitting the signal directly, which spares the test a mouse position.
    input->clear();
    Q_EMIT input->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr;
    }));
    // The items are numbered from zero in the order of storing, so item 1 is the second line, FD
    // 01. Triggering an action from code doesn't close its menu, which is why the test closes the
    // menu itself.
    QAction* second = menu->findChild<QAction*>("CmdLineMenuItem1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text().toStdString(), "Вставить строку FD 01");
    second->trigger();
    menu->close();
    EXPECT_EQ(input->text().toStdString(), "FD 01");
}

// With no tray icon to bring the window back, hiding it on minimize would leave the operator
// without a way to reach it. The events are processed once before the check, so a hide queued by
// the minimize would be seen.
TEST_F(MainWindowTest, WithoutATrayHostMinimizingKeepsTheWindowReachable) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray host";
    Open();
    W().showMinimized();
    QTest::qWait(0);
    EXPECT_TRUE(W().isVisible());
    EXPECT_TRUE(W().isMinimized());
}

TEST_F(MainWindowTest, ThePortTestReportsInTheEventLogWhileTheServerIsIdle) {
    Open();
    Refresh();
    ASSERT_TRUE(Action(TCommand::ServerTest)->isEnabled());
    // Another page is chosen first, so that page 0 afterwards proves that the command switched to
    // the event log.
    Tabs()->setCurrentIndex(3);
    Action(TCommand::ServerTest)->trigger();
    EXPECT_EQ(Tabs()->currentIndex(), 0) << "the event log is shown";
    EXPECT_TRUE(Table()->isEnabled());
    const QString passed =
        QString::fromUtf8("Процедура тестирования сервера идентификации закончена успешно");
    TLogListModel* log = EventLogModel();
    EXPECT_TRUE(WaitUntil([&] {
        // All rows are searched, since other lines may be logged before or after the one that
        // reports success.
        for (int row = 0; row < log->rowCount(); ++row) {
            if (log->data(log->index(row, 1), Qt::DisplayRole).toString() == passed) return true;
        }
        return false;
    }));
}

TEST_F(MainWindowTest, AboutShowsTheCaptionText) {
    Open();
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Action(TCommand::About)->trigger();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].toStdString(), "Сервер идентификации QX. Версия 20.04.06.05");
}

// The first copy is only its lock, held by an object that lives until the end of the test. The
// folder is created beforehand because the lock file lies in it. The program must then show one
// box and return its own exit code instead of opening a window.
TEST_F(MainWindowTest, ASecondCopyIsToldTheServerRunsAndEnds) {
    CreateUserFolder(UserDataFolder());
    const TSingleInstance first(TSingleInstance::LockFilePath(UserDataFolder()));
    ASSERT_FALSE(first.AlreadyRunning());
    THeadlessOptions options;
    options.ProjectFile = ProjectFile.string();
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    const std::atomic<bool> noStop{false};
    EXPECT_EQ(RunConsoleWindow(options, Boxes, Dialogs, noStop), kExitAlreadyRunning);
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].toStdString(), "Сервер уже работает.");
}

TEST_F(MainWindowTest, TheRestartBoxClosesByItself) {
    // The delay is cut to 200 ms to keep the test short. No answer is queued, so the call can only
    // return by the box closing itself. The time is checked from below only, as a busy machine may
    // take longer.
    Boxes.SetFatalDelay(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    Boxes.Fatal(QString::fromUtf8("Фатальная ошибка"),
                QString::fromUtf8("Необходима перезагрузка приложения!"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].toStdString(), "Необходима перезагрузка приложения!");
}

// Tab moves between the window's controls and never walks the cells of a table: from the tree
// it passes the object table once and reaches the tab bar; Shift+Tab comes back the same way.
TEST_F(MainWindowTest, TabMovesBetweenControlsAndLeavesTheTables) {
    Open();
    // The event log gets rows because an empty table has no cells for Tab to walk, and the check
    // on leaving it would show nothing.
    for (int i = 0; i < 3; ++i) AddToLogBox("строка " + std::to_string(i), lbInfo);
    ASSERT_TRUE(WaitUntil([&] { return EventLogModel()->rowCount() >= 3; }));
    Refresh();
    QTabBar* bar = Tabs()->tabBar();
    // Sends the key to whatever has the focus and returns what has it afterwards, so each
    // expectation is one step of the chain and the steps depend on their order. With nothing
    // focused no key is sent and the result is null.
    const auto press = [](Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focused = QApplication::focusWidget();
        if (focused) QTest::keyClick(focused, Qt::Key_Tab, modifiers);
        return QApplication::focusWidget();
    };
    Tree()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    EXPECT_EQ(press(), Table());
    EXPECT_EQ(press(), bar) << "Tab leaves the object table for the tab bar";
    EXPECT_EQ(press(), EventLog());
    EXPECT_NE(press(), EventLog()) << "Tab leaves the event log that has rows";
    EventLog()->setFocus();
    EXPECT_EQ(press(Qt::ShiftModifier), bar);
    EXPECT_EQ(press(Qt::ShiftModifier), Table());
    EXPECT_EQ(press(Qt::ShiftModifier), Tree()) << "Shift+Tab leaves the object table";
    // Ctrl+Tab does not walk the cells either.
    Table()->setFocus();
    // A current cell is set first, so that a Ctrl+Tab handled by the table would show as a move to
    // another index.
    Table()->setCurrentIndex(Table()->model()->index(0, 0));
    QTest::keyClick(Table(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Table()->currentIndex(), Table()->model()->index(0, 0));

    // The other pages are reached from the tab bar with the arrows, their controls with Tab.
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    EXPECT_EQ(press(), Find<QTableView>("ListView3"));
    EXPECT_EQ(press(), FrameInput());
    bar->setFocus();
    // The bar stands on tab 1 here, so three presses of the right arrow lead to tab 4, the
    // manager's page.
    for (int i = 0; i < 3; ++i) QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(Tabs()->currentIndex(), 4);
    EXPECT_EQ(press(), Find<QWidget>("ListView6"));
    EXPECT_EQ(press(), Find<QWidget>("Memo1"));
    EXPECT_NE(press(), Find<QWidget>("Memo1")) << "Tab leaves the manager text";
}

// Ctrl+C in the object table, the tree and the logs is the "Копировать в буфер" command: while the
// command is disabled, the views' own copy of the current cell does not reach the clipboard; once
// the administrator has it, the keys copy what the command copies.
TEST_F(MainWindowTest, CtrlCInTheTablesIsTheCopyCommandOnly) {
    Open();
    AddToLogBox("строка", lbInfo);
    ASSERT_TRUE(WaitUntil([&] { return EventLogModel()->rowCount() > 0; }));
    ASSERT_TRUE(ClickFirstObjectRow());
    QAction* copy = Action(TCommand::CopyToClipBoard);
    // The clipboard alone can't tell a command that ran from one that didn't when the texts agree.
    // The count shows that it never runs while disabled, and later that one key press runs it
    // exactly once.
    int triggered = 0;
    QObject::connect(copy, &QAction::triggered, copy, [&] { ++triggered; });
    for (QAbstractItemView* view :
         std::initializer_list<QAbstractItemView*>{Table(), EventLog(), Tree()}) {
        view->setFocus();
        // The views of Qt copy the current cell on Ctrl+C by themselves. Each view is given a
        // current cell and the clipboard a known text, so such a copy would replace the text and
        // fail the test.
        view->setCurrentIndex(view->model()->index(0, 0));
        ASSERT_TRUE(WaitUntil([&] { return view->hasFocus(); }));
        QApplication::clipboard()->setText("прежнее");
        Refresh();
        ASSERT_FALSE(copy->isEnabled());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "прежнее")
            << view->objectName().toStdString();
        EXPECT_EQ(triggered, 0);
    }
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    Refresh();
    ASSERT_TRUE(copy->isEnabled());
    ASSERT_TRUE(ClickFirstObjectRow());
    QTableView* table = Table();
    table->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Model().Focus == TFocusedControl::ObjectTable; }));
    // The row is read after the click and the focus change, since the expected text is built from
    // the object that is selected when the key is pressed.
    const auto& selected = Model().Table.Row(static_cast<size_t>(Model().Table.FirstSelected()));
    ASSERT_TRUE(selected.Object());
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1) << "the enabled command takes Ctrl+C";
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              ObjectsTransferText({selected.Object()}).Text());
}

// Once the modal dialog of the type is up, hands it to the check, then closes it.
template <class Dialog>
void WhenShown(std::function<void(Dialog*)> check) {
    // Call this before the code that opens the dialog, as that code blocks until the dialog is
    // gone. The check runs inside the dialog's event loop, so it may write to the test's local
    // variables by reference. The closing reject() makes the opening call return as if cancelled,
    // but what the check applied before it stays.
    test::OnModal<Dialog>([check](Dialog* dialog) {
        check(dialog);
        dialog->reject();
    });
}

// The button texts without their shortcut marks.
std::vector<std::string> ButtonTexts(QWidget* dialog) {
    std::vector<std::string> texts;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        // Hidden buttons and those with only an icon are left out, so the list holds what a person
        // can read. The mark is taken out of the text because it depends on the shortcut chosen.
        if (button->isVisible() && !button->text().isEmpty())
            texts.push_back(button->text().remove('&').toStdString());
    }
    return texts;
}

// Qt's own texts are Russian as the program loads them at start-up: the standard buttons of a
// question and the file dialogs.
TEST_F(MainWindowTest, QuestionsAndFileDialogsSpeakRussian) {
    ASSERT_TRUE(LoadQtTranslation(*QCoreApplication::instance()));
    Open();
    std::vector<std::string> question;
    WhenShown<QMessageBox>([&](QMessageBox* box) { question = ButtonTexts(box); });
    EXPECT_EQ(Boxes.AskYesNoCancel(QString::fromUtf8("Сохранить?")),
              TMessageBoxes::TAnswer::Cancel);
    // The question has these three buttons and no others, in whatever order the desktop places
    // them. A file dialog has further buttons, so there only the two named ones are required.
    EXPECT_THAT(question, ::testing::UnorderedElementsAre("Да", "Нет", "Отмена"));

    std::vector<std::string> dialog;
    QString lookIn;
    WhenShown<QFileDialog>([&](QFileDialog* files) {
        dialog = ButtonTexts(files);
        lookIn = files->labelText(QFileDialog::LookIn);
    });
    EXPECT_TRUE(Dialogs.AskOpenFile(QString::fromStdString(ProjectFile.string())).isEmpty());
    EXPECT_THAT(dialog, ::testing::IsSupersetOf({"Открыть", "Отмена"}));
    EXPECT_EQ(lookIn.toStdString(), "Перейти к:");
}

// Without a tray host the last panel of the status bar shows the balloons: a long one is shortened
// with the whole text in the tooltip, and the other panels keep their widths and places.
TEST_F(MainWindowTest, ALongBalloonTextInTheStatusBarLeavesTheOtherPanelsWhole) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray host";
    Open();
    W().resize(1000, 700);
    Refresh();
    std::string text;
    // Eight sentences make a text far wider than the last panel, so it has to be shortened.
    for (int i = 0; i < 8; ++i)
        text += "Идентифицирован объект \\\\Водоканал\\Котельная №" + std::to_string(i) + ". ";
    Model().TrayIcon.ShowBalloon(text, false);
    QLabel* balloon = StatusPanel(6);
    ASSERT_TRUE(WaitUntil([&] { return !balloon->text().isEmpty(); }));
    QTest::qWait(0);
    EXPECT_EQ(balloon->toolTip().toStdString(), text);
    // Holds the right edge of the panel before, so each step shows that the next panel begins no
    // further left. The loop stops before the last panel, whose limits are checked separately: it
    // starts after the others and ends within the bar.
    int right = 0;
    for (size_t i = 0; i + 1 < TStatusBar::kPanelCount; ++i) {
        QLabel* panel = StatusPanel(i);
        EXPECT_GE(panel->width(), Model().StatusBar.Panel(i).Width) << i;
        // The width in the model is only a minimum: a panel must also be as wide as its text in
        // the font in use, or the text would be cut.
        EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text())) << i;
        EXPECT_GE(panel->x(), right) << i << " overlaps the panel before it";
        right = panel->geometry().right();
    }
    EXPECT_GE(balloon->x(), right);
    EXPECT_LE(balloon->geometry().right(), balloon->parentWidget()->width());
    EXPECT_TRUE(balloon->text().endsWith(QString::fromUtf8("…"))) << balloon->text().toStdString();
    EXPECT_LE(balloon->fontMetrics().horizontalAdvance(balloon->text()), balloon->width());
}

// A box with a short text is still as wide as its title and the title bar's buttons: a window
// manager would cut the title.
TEST_F(MainWindowTest, AMessageBoxIsAsWideAsItsTitle) {
    Open();
    int width = 0;
    int titleWidth = 0;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        // The sizes are copied while the box is open, because it no longer exists when Inform
        // returns. The 100 pixels added below are the room left for the buttons of the title bar.
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    });
    Boxes.Inform(QString::fromUtf8("Да"));
    EXPECT_GT(titleWidth, 0);
    EXPECT_GE(width, titleWidth + 100);
}

// Ten restarts leave the window where it was, maximized or not; a window saved larger than the
// screen and beyond its edges opens inside it.
TEST_F(MainWindowTest, RestartsKeepTheWindowWhereItWasAndOnTheScreen) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const auto inside = [&] { return room.contains(W().frameGeometry()); };
    for (const bool maximized : {false, true}) {
        std::optional<TAppSettings> first;
        // The first round opens without the saved layout and sets the position, the later rounds
        // restore what the round before saved. Ten rounds make a small drift visible: if each
        // restart moved the window by the height of its frame, round 1 would already differ from
        // the first save.
        for (int round = 0; round < 10; ++round) {
            Open(false, 300, round > 0);
            if (round == 0) {
                W().resize(room.width() * 3 / 4, room.height() * 3 / 4);
                W().move(room.left() + 40, room.top() + 30);
                if (maximized) W().showMaximized();
            }
            ASSERT_TRUE(WaitUntil([&] { return W().isMaximized() == maximized; })) << round;
            EXPECT_TRUE(inside()) << round << " " << W().frameGeometry().x() << ","
                                  << W().frameGeometry().y() << " " << W().frameGeometry().width()
                                  << "x" << W().frameGeometry().height() << " in " << room.width()
                                  << "x" << room.height();
            W().close();
            const TAppSettings saved = LoadAppSettings(SettingsFile);
            if (!first) first = saved;
            EXPECT_EQ(std::tie(saved.FormLeft, saved.FormTop, saved.FormWidth, saved.FormHeight,
                               saved.FormMaximized),
                      std::tie(first->FormLeft, first->FormTop, first->FormWidth, first->FormHeight,
                               first->FormMaximized))
                << maximized << " " << round;
        }
        EXPECT_EQ(first->FormMaximized, maximized);
        // These also hold for the maximized case: the file keeps the normal size and position
        // beside the flag. On a screen 1920 pixels wide the saved width is 1440, and not 1920.
        EXPECT_EQ(first->FormWidth, room.width() * 3 / 4);
        EXPECT_EQ(first->FormLeft, room.left() + 40);
    }

    // The window is placed 3000 pixels left of the screen and 500 below it, three times as wide
    // and twice as high. Shifting it alone couldn't bring it inside: the size has to be reduced as
    // well.
    TAppSettings beyond = LoadAppSettings(SettingsFile);
    beyond.FormMaximized = false;
    beyond.FormLeft = room.left() - 3000;
    beyond.FormTop = room.bottom() + 500;
    beyond.FormWidth = room.width() * 3;
    beyond.FormHeight = room.height() * 2;
    SaveAppSettings(SettingsFile, beyond);
    Open(false, 300, true);
    EXPECT_TRUE(inside()) << W().frameGeometry().x() << "," << W().frameGeometry().y() << " "
                          << W().frameGeometry().width() << "x" << W().frameGeometry().height();
}

// The first start, with no layout saved yet: the tree's names, the objects' names and the
// comment column are readable.
TEST_F(MainWindowTest, TheFirstStartShowsTheNamesAndTheCommentColumn) {
    Open(false, 300, true);
    QTableView* table = Table();
    ASSERT_TRUE(WaitUntil([&] { return table->model()->rowCount() > 0; }));
    QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return XViewStyle() == vsTotal; }));
    Refresh();
    QTest::qWait(0);
    EXPECT_GE(W().width(), 1000);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // The length is the sum of the horizontal and vertical distances, so a centre 20 pixels to the
    // right and 15 down, 35 in all, still counts as the middle.
    EXPECT_LE((W().frameGeometry().center() - room.center()).manhattanLength(), 40)
        << "in the middle of the screen";
    // What the views would need for their names, and what they have.
    const auto needed = [](QAbstractItemView* view) { return view->sizeHintForColumn(0); };
    EXPECT_LE(needed(Tree()), Tree()->viewport()->width()) << "the groups' names";
    EXPECT_LE(needed(table), table->columnWidth(0)) << "the objects' names";
    // The comment is the last column. Its left edge plus the width its caption needs must lie
    // within the viewport, so the caption can be read without scrolling even if the column runs on
    // further.
    const int comment = kObjectColumnCount - 1;
    const int captionWidth = table->horizontalHeader()->sectionSizeHint(comment);
    EXPECT_LE(table->columnViewportPosition(comment) + captionWidth, table->viewport()->width())
        << "the comment column is in view";
}

// Not a check: with IDENTSRV_SCREENSHOTS naming a folder, pictures of the window on a first start,
// of a file dialog, and in each tab and some filters with two communicators online, for a person
// to look at (scripts/screenshots).
TEST_F(MainWindowTest, Screenshots) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    // Without the variable the test is skipped before a window is opened, so ordinary runs write
    // no pictures.
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    const auto picture = [&](const std::string& name) {
        return QString::fromStdString((fs::path(folder) / name).string());
    };
    // A first start, with no settings yet, and a file dialog in Russian.
    Open(false, 300, true);
    ASSERT_TRUE(WaitUntil([&] { return Table()->model()->rowCount() > 0; }));
    Refresh();
    QTest::qWait(50);
    ASSERT_TRUE(W().grab().save(picture("first-start.png")));
    ASSERT_TRUE(LoadQtTranslation(*QCoreApplication::instance()));
    // The result is carried out of the callback and asserted afterwards, since an ASSERT in the
    // callback would only leave the callback.
    bool saved = false;
    WhenShown<QFileDialog>(
        [&](QFileDialog* files) { saved = files->grab().save(picture("file-dialog.png")); });
    Dialogs.AskOpenFile(QString::fromStdString(ProjectFile.string()));
    ASSERT_TRUE(saved);

    Open();
    W().resize(1280, 800);
    QTest::keyClick(&W(), Qt::Key_F9);
    ASSERT_TRUE(WaitUntil([&] { return Mode() == smRun; }));
    // The communicators are kept to the end of the test, because destroying one would end its
    // connection and change the pictures. Each waits for its one request before it identifies
    // itself.
    std::vector<std::unique_ptr<test::TestCommunicator>> communicators;
    for (const uint32_t id : {20000001u, 20000002u}) {
        communicators.push_back(std::make_unique<test::TestCommunicator>(GsmPort));
        ASSERT_EQ(communicators.back()->ReceiveRequest().size(), 1u);
        communicators.back()->Send({test::IdentificationReply(id)});
    }
    ASSERT_TRUE(
        WaitUntil([&] { return StatusPanel(1)->text() == QString::fromUtf8("Активных - 2 "); }));
    const auto shoot = [&](const std::string& name) {
        Refresh();
        QTest::qWait(50);
        ASSERT_TRUE(W().grab().save(picture(name)));
    };
    const std::pair<TXViewStyle, const char*> filters[] = {
        {vsSelected, "filter-tree"}, {vsTotal, "filter-all"}, {vsExternalActive, "filter-active"}};
    for (const auto& [style, name] : filters) {
        TConsoleViews::SetViewStyle(style);
        ASSERT_TRUE(WaitUntil([&, style = style] { return XViewStyle() == style; }));
        shoot(std::string(name) + ".png");
    }
    // An online object monitored, with a client's kilobyte passed on to its communicator.
    ASSERT_TRUE(ClickFirstObjectRow(false));
    // The last filter of the loop above shows only active objects, and false keeps it, so the
    // first row is an online one. The client's data needs this, as it is passed on to the object's
    // communicator.
    const auto monitored = MonitoredObject();
    ASSERT_TRUE(monitored && monitored->Extern().Connected());
    test::Client client(monitored->Port());
    client.Send(std::string(1024, 'x'));
    // The refresh is part of the condition because the header is rewritten by refreshes while the
    // kilobyte is still on its way. 1024 bytes are shown as 1,0 КБ.
    ASSERT_TRUE(WaitUntil([&] {
        Refresh();
        return FrameMonitorHeader()->text().contains(QString::fromUtf8("к объекту 1,0 КБ"));
    }));
    const char* tabs[] = {"tab-log", "tab-frames", "tab-modem", "tab-search", "tab-manager"};
    for (int tab = 0; tab < 5; ++tab) {
        Tabs()->setCurrentIndex(tab);
        shoot(std::string(tabs[tab]) + ".png");
    }
}

// The clipboard commands through the window and the system clipboard, with the administrator
// level: the keys of the focused control, the boxes of a paste, the separators of log rows.
class ClipboardWindowTest : public MainWindowTest {
  protected:
    // The refresh after the change of level is what enables the commands, so the tests of this
    // class can trigger them at once.
    void OpenAsAdministrator() {
        Open();
        ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
        Refresh();
    }
    // Gives the view the focus and presses Ctrl and the key there.
    void Press(QWidget* view, Qt::Key key, TFocusedControl focus) {
        view->setFocus();
        // The clipboard commands choose their source by the focus recorded in the model, which
        // follows Qt's with a delay. A key sent before that could act on the control focused
        // earlier. The frame input line counts as Other.
        ASSERT_TRUE(WaitUntil([&] { return Model().Focus == focus; }));
        QTest::keyClick(view, key, Qt::ControlModifier);
    }
    // Clicks the group of the tree's top node with the caption.
    void ClickGroup(const char* caption) {
        QTreeView* tree = Tree();
        const QModelIndex top = tree->model()->index(0, 0);
        // A row under a collapsed parent has no rectangle to click, so the top node is expanded
        // first. Only its direct children are searched, and a caption that isn't among them fails
        // the test by name.
        tree->expand(top);
        for (int row = 0; row < tree->model()->rowCount(top); ++row) {
            const QModelIndex group = tree->model()->index(row, 0, top);
            if (group.data().toString() != QString::fromUtf8(caption)) continue;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualRect(group).center());
            ASSERT_TRUE(WaitUntil([&] {
                return Model().Tree.Selected() == Model().Tree.Top()->ChildByText(caption);
            }));
            return;
        }
        FAIL() << caption;
    }
    static std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }
    static void SetClipboard(const std::string& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    }
    // The event log rows whose text holds the part.
    int EventLogRows(const char* part) {
        int found = 0;
        // The model is searched and not the view, so the lines are found on whichever tab is
        // shown. Each row counts once, however often it holds the part.
        for (size_t row = 0; row < Model().EventLog.Count(); ++row)
            found += Model().EventLog.Row(row).Text.find(part) != std::string::npos;
        return found;
    }
};

TEST_F(ClipboardWindowTest, ObjectsCopiedFromTheTablePasteIntoANewProjectAndTwiceAsExisting) {
    OpenAsAdministrator();
    ASSERT_TRUE(ClickFirstObjectRow());
    Action(TCommand::SelectAllObjects)->trigger();
    Press(Table(), Qt::Key_C, TFocusedControl::ObjectTable);
    EXPECT_EQ(Clipboard(), ObjectsTransferText(AllObjects()->Snapshot()).Text());

    Action(TCommand::CreateNewFile)->trigger();
    ASSERT_EQ(AllObjects()->Count(), 0);
    Refresh();
    // The paste reports its count in a box, which would wait for a person without the queued
    // answer.
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Press(Tree(), Qt::Key_V, TFocusedControl::GroupTree);
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Копировано из буфера 4 объектов");
    EXPECT_EQ(AllObjects()->Count(), 4);
    // The new project had no groups at all, so both must have been built from the paths in the
    // pasted text.
    ASSERT_TRUE(WaitUntil([&] {
        const TTreeNode* top = Model().Tree.Top();
        return top && top->ChildByText("Водоканал") && top->ChildByText("Теплосеть");
    })) << "the groups come back from the paths";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Engine->Project().FileName()); }))
        << "the administrator's paste is written at once";

    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    // The same four objects are still on the clipboard. Each is refused because its identifier
    // exists, so the box counts 0, the registry still has 4, and the event log gets one line for
    // each refused object.
    Press(Table(), Qt::Key_V, TFocusedControl::ObjectTable);
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Копировано из буфера 0 объектов");
    EXPECT_EQ(AllObjects()->Count(), 4);
    EXPECT_TRUE(WaitUntil([&] { return EventLogRows("уже существует. Исключён!") == 4; }));
}

TEST_F(ClipboardWindowTest, CopiedLogRowsCarryTheSeparatorsAndTheTreeCopiesItsGroup) {
    OpenAsAdministrator();
    AddToLogBox("FD 08 1F ", lbFrameToObject);
    AddToLogBox("FD 09 ", lbFrameFromObject);
    Tabs()->setCurrentIndex(1);
    auto* frames = Find<QTableView>("ListView3");
    // The rows reach the view after the lines are logged, so both must be there before everything
    // is selected, or the copy would miss the second.
    ASSERT_TRUE(WaitUntil([&] { return frames->model()->rowCount() == 2; }));
    frames->selectAll();
    Press(frames, Qt::Key_C, TFocusedControl::FrameMonitor);
    const TLogList& list = Model().FrameMonitor;
    // A copied row is its time, the direction between tabs, the text with its own trailing blank,
    // and CR LF. A frame to the object is marked TX and one from it RX.
    EXPECT_EQ(Clipboard(),
              list.Row(0).Time + "\t TX\t FD 08 1F \r\n" + list.Row(1).Time + "\t RX\t FD 09 \r\n");

    ClickGroup("Теплосеть");
    Press(Tree(), Qt::Key_C, TFocusedControl::GroupTree);
    const std::string group = Clipboard();
    EXPECT_EQ(group, GroupTransferText("\\\\Теплосеть\\").Text());
    EXPECT_EQ(std::count(group.begin(), group.end(), '\n'), 2);
}

TEST_F(ClipboardWindowTest, MovingByPastedIdentifiersAndTheTextLinesOwnSelection) {
    OpenAsAdministrator();
    ClickGroup("Водоканал");
    // The last identifier has no line end after it, so the test also covers a text whose last line
    // isn't closed. The selected group is where both objects must go.
    SetClipboard("0020000001\r\n0020000002");
    Press(Tree(), Qt::Key_M, TFocusedControl::GroupTree);
    const TTreeNode* water = Model().Tree.Top()->ChildByText("Водоканал");
    EXPECT_EQ(DemoObject("0020000001")->List(), water->List());
    EXPECT_EQ(DemoObject("0020000002")->List(), water->List());
    // The list an object belongs to changes with the command itself and is checked at once, while
    // the path text is brought up to date later and is waited for.
    EXPECT_TRUE(WaitUntil([&] { return DemoObject("0020000001")->Path() == "\\\\Водоканал\\"; }));

    // In the frame monitor's input line the keys are the line's own, once; the command pastes and
    // copies there too.
    Tabs()->setCurrentIndex(1);
    QLineEdit* input = FrameInput();
    SetClipboard("FD 08");
    // The text must appear once. If both the line and the window's command took the key, it would
    // stand there twice, as it does after the command is deliberately run on top of the key.
    Press(input, Qt::Key_V, TFocusedControl::Other);
    EXPECT_EQ(input->text().toStdString(), "FD 08");
    Action(TCommand::PasteFromClipBoard)->trigger();
    EXPECT_EQ(input->text().toStdString(), "FD 08FD 08");
    input->setSelection(0, 2);
    Action(TCommand::CopyToClipBoard)->trigger();
    EXPECT_EQ(Clipboard(), "FD");

    // The manager text copies its selection; a paste there goes nowhere.
    Model().ManagerPanel.AppendText("GETITEM INDEX=0...9");
    Model().ManagerPanel.AppendText("ITEM=1");
    Tabs()->setCurrentIndex(4);
    auto* text = Find<QPlainTextEdit>("Memo1");
    text->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }));
    text->selectAll();
    Action(TCommand::CopyToClipBoard)->trigger();
    EXPECT_EQ(Clipboard(), "GETITEM INDEX=0...9\nITEM=1\n");
    // The manager text can't be edited, so the paste must change nothing there. The two checks
    // after it make sure that it wasn't sent to the input line used before and that no box came
    // up.
    Action(TCommand::PasteFromClipBoard)->trigger();
    EXPECT_EQ(text->toPlainText().toStdString(), "GETITEM INDEX=0...9\nITEM=1\n");
    EXPECT_EQ(input->text().toStdString(), "FD 08FD 08");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ClipboardWindowTest, PasteOfArbitraryTextPastesNothingAndSaysSo) {
    OpenAsAdministrator();
    ASSERT_TRUE(ClickFirstObjectRow());
    std::string binary(100000, '\0');
    // The bytes run through 1 to 255 and are never zero: i = 0 gives 1, and i = 1 gives 15, since
    // 7919 leaves 14 when divided by 255. The text is thus full of control characters and invalid
    // sequences but isn't cut short by a zero.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(1 + i * 7919 % 255);
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"просто текст", {"Копировано из буфера 0 объектов"}},
        {binary, {"Копировано из буфера 0 объектов"}},
        {std::string(50'000'000, 'x'),
         {"текст в буфере обмена больше 32 МиБ", "Копировано из буфера 0 объектов"}},
    };
    for (const auto& [text, boxes] : cases) {
        SetClipboard(text);
        const size_t before = Boxes.Shown().size();
        // The first box is answered at once, the second one closed once it is up.
        Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
        // Only one answer can be queued, so the second box is closed by a callback. It is set up
        // only when a second box is expected, otherwise it would stay waiting for some later
        // dialog.
        if (boxes.size() > 1) test::OnModal<QMessageBox>([](QMessageBox* box) { box->reject(); });
        Press(Table(), Qt::Key_V, TFocusedControl::ObjectTable);
        std::vector<std::string> shown;
        for (size_t i = before; i < Boxes.Shown().size(); ++i)
            shown.push_back(Boxes.Shown()[i].toStdString());
        EXPECT_EQ(shown, boxes);
        EXPECT_EQ(AllObjects()->Count(), 4);
    }
    // A paste that brought nothing must not mark the project as changed, or closing the window
    // would ask about saving.
    EXPECT_FALSE(Engine->Project().ChangeData());
}

// The object parameters through the window: a double-click on an object row opens them for the
// administrator only, and Применить writes the edit; several rows edit only the listening mode,
// which every object of them takes over.
TEST_F(MainWindowTest, ADoubleClickOnAnObjectRowOpensItsParametersForTheAdministrator) {
    Open();
    // Returns the object of the row after the double-click has been handled. With the
    // administrator level that is after the modal dialog has closed, so the edit is already in the
    // object.
    const auto doubleClickFirstObject = [&] {
        QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
        Refresh();
        int row = 0;
        while (row < Table()->model()->rowCount() &&
               Model().Table.Row(static_cast<size_t>(row)).Kind != rkObject)
            ++row;
        const QRect cell = Table()->visualRect(Table()->model()->index(row, 0));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
        return Model().Table.Row(static_cast<size_t>(row)).Object();
    };
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    doubleClickFirstObject();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].toStdString(), "В доступе отказано. У Вас нет прав администратора");

    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    std::string caption;
    bool nameEnabled = false;
    WhenShown<QDialog>([&](QDialog* dialog) {
        caption = dialog->windowTitle().toStdString();
        auto* name = dialog->findChild<QLineEdit*>("NameEdit");
        nameEnabled = name->isEnabled();
        // The blanks around the name must be trimmed. The short identifier 777 must be filled with
        // zeros to ten characters, as the checks on the object show.
        name->setText(QString::fromUtf8("  Котельная №7 "));
        dialog->findChild<QLineEdit*>("IDEdit")->setText("777");
        // The button writes the edit while the dialog is open. WhenShown then rejects the dialog,
        // and the values checked below show that this doesn't take them back.
        QTest::mouseClick(dialog->findChild<QPushButton*>("ApplyButton"), Qt::LeftButton);
    });
    const auto object = doubleClickFirstObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(caption, "Параметры объекта");
    EXPECT_TRUE(nameEnabled) << "one object row: every field";
    EXPECT_EQ(object->Name(), "Котельная №7");
    EXPECT_EQ(object->ID().ID(), "0000000777");
    EXPECT_EQ(EditedObject(), nullptr) << "the dialog closed, no object is edited";
    Refresh();
    bool logged = false;
    for (size_t row = 0; row < Model().EventLog.Count(); ++row) {
        logged = logged || Model().EventLog.Row(row).Text.find("Изменения параметров объекта - ") !=
                               std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST_F(MainWindowTest, WithAllRowsSelectedOnlyTheListeningModeIsEditedAndEveryObjectTakesIt) {
    Open();
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    QTest::keyClick(&W(), Qt::Key_F1, Qt::ShiftModifier);
    Refresh();
    Table()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Model().Focus == TFocusedControl::ObjectTable; }));
    QTest::keyClick(Table(), Qt::Key_A, Qt::ControlModifier);
    // Four objects make four rows, so at least five selected means that a group row is among them.
    // The dialog must cope with such a selection and take only the objects from it.
    ASSERT_GE(Model().Table.SelectedCount(), 5u);
    Refresh();
    bool nameEnabled = true;
    bool modeEnabled = false;
    WhenShown<QDialog>([&](QDialog* dialog) {
        nameEnabled = dialog->findChild<QLineEdit*>("NameEdit")->isEnabled();
        auto* always = dialog->findChild<QRadioButton*>("ListenMode2");
        modeEnabled = always->isEnabled();
        // The mode is chosen by keyboard alone: Space checks the focused radio button and Return
        // confirms the dialog. The reject() that follows comes after the edit has been accepted.
        always->setFocus();
        QTest::keyClick(always, Qt::Key_Space);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTest::keyClick(&W(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(nameEnabled);
    EXPECT_TRUE(modeEnabled);
    // The count makes sure that the loop ran over all four objects: with an empty registry the
    // expectation inside it would never be tried.
    size_t objects = 0;
    AllObjects()->ForEach([&](const auto& object) {
        ++objects;
        EXPECT_EQ(object->InternPortMode(), ipmAlways) << object->Name();
    });
    EXPECT_EQ(objects, 4u);
}

// The entries the other commands use: a new object's parameters, whose Отмена the caller takes
// for "do not keep it"; the free-port list from the data folder's tree, without the exception
// ports and the project's own ports.
TEST_F(MainWindowTest, ANewObjectsParametersAndTheFreePortListOpenThroughTheRoute) {
    Open();
    ASSERT_TRUE(Engine->Project().SetAdminLevel(kBuiltInAdminPassword));
    // The route is built by the test itself, since these entries belong to other commands. It is
    // given the application's commands and the fixture's boxes and dialogs, so the queued answers
    // reach it.
    TObjectParamsRoute route(App->Commands(), Boxes, Dialogs);
    const auto object = TTreeNodeData::Create();
    std::string caption;
    std::string name;
    WhenShown<QDialog>([&](QDialog* dialog) {
        caption = dialog->windowTitle().toStdString();
        name = dialog->findChild<QLineEdit*>("NameEdit")->text().toStdString();
    });
    EXPECT_FALSE(route.EditNewObject(object, "Новый объект")) << "cancelled";
    EXPECT_EQ(caption, "Параметры нового объекта");
    EXPECT_EQ(name, "Новый объект");
    TObjectParamsForm form =
        ObjectParamsFormOf(*object, "Новый объект", Engine->Project(), true, Now());
    // The form starts from the object's own values and differs in the port only. Queued as the
    // next result, it stands for a confirmed dialog, so the call returns true and the port is
    // written to the object.
    form.Port = "6999";
    Dialogs.SetNextObjectParams(form);
    EXPECT_TRUE(route.EditNewObject(object, "Новый объект"));
    EXPECT_EQ(object->Name(), "Новый объект");
    EXPECT_EQ(object->Port(), 6999);

    const fs::path tree = Folder.path() / "identsrv" / "portlist.txt";
    fs::create_directories(tree.parent_path());
    WriteFileAtomically(tree, "Порты\n\tОт 6995 до 7003\n");
    Engine->Project().ExceptionPortList = "6996,7001";
    std::vector<std::string> ports;
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* nodes = dialog->findChild<QTreeWidget*>("PortTree");
        // The ports are listed for the node chosen in the tree, so the range under the top node is
        // selected before the list is read.
        nodes->setCurrentItem(nodes->topLevelItem(0)->child(0));
        auto* list = dialog->findChild<QListWidget*>("PortList");
        for (int row = 0; row < list->count(); ++row)
            ports.push_back(list->item(row)->text().toStdString());
    });
    EXPECT_EQ(route.PickFreePort(), std::nullopt);
    // The range from 6995 to 7003 has nine ports. 6996 and 7001 are exceptions and 6999 was given
    // to the object above, which leaves these six.
    EXPECT_EQ(ports, (std::vector<std::string>{"6995", "6997", "6998", "7000", "7002", "7003"}))
        << "neither the exception ports nor the new object's port";

    // A folder takes the place of the file under the same name, so the path exists but can't be
    // read as a file. The route must then say so in one box and return no port.
    fs::remove(tree);
    fs::create_directory(tree);
    const size_t shown = Boxes.Shown().size();
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    EXPECT_EQ(route.PickFreePort(), std::nullopt);
    ASSERT_EQ(Boxes.Shown().size(), shown + 1);
    EXPECT_TRUE(Boxes.Shown().back().startsWith(QString::fromUtf8("Не удалось открыть файл ")));
}

}  // namespace
}  // namespace identsrv
