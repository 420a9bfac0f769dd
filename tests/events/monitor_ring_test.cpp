// The monitor ring driven through the log box: log lines and their caps, balloons, row refreshes,
// rebuilds and project writes, view commands, stream list updates, the status bar, the command
// states and the failure report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/DateTimeText.h"
#include "platform/LocalTime.h"
#include "project/Settings.h"
#include "tests/events/ring_test_support.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestEndpoint.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using test::RingTest;

// The tests put entries into the log box, or change objects, the project or the host's figures,
// and then run the ring, which takes the entries and brings the console model up to date. Nothing
// shows in the model until a run, so a check made before Ring->Run() sees the old state. A run can
// itself queue new entries, such as a failure report or another rebuild request, and these need a
// further run. Host supplies the counts and the chosen modem and counts the restarts asked for.
// The signal lamp test calls its function directly, and the last test runs a ring of its own on a
// separate model.
TEST_F(RingTest, LogLinesGoToTheirListsWithTimeTextAndImage) {
    struct TCase {
        int32_t Type;
        const TLogList* List;
        int Image;
    };
    // The image depends on the direction or severity and not on the list: 5 and 6 for the two
    // directions, 7 for information and notices, 8 for errors. A balloon error is logged like a
    // plain error.
    const std::vector<TCase> cases{
        {lbInfo, &Model.EventLog, 7},
        {lbError, &Model.EventLog, 8},
        {lbNotice, &Model.EventLog, 7},
        {lbErrorBalloon, &Model.EventLog, 8},
        {lbFrameToObject, &Model.FrameMonitor, 5},
        {lbFrameFromObject, &Model.FrameMonitor, 6},
        {lbFrameInfo, &Model.FrameMonitor, 7},
        {lbFrameError, &Model.FrameMonitor, 8},
        {lbModemSent, &Model.ModemLog, 5},
        {lbModemReceived, &Model.ModemLog, 6},
        {lbModemInfo, &Model.ModemLog, 7},
        {lbModemError, &Model.ModemLog, 8},
    };
    for (const TCase& c : cases) {
        // The lists keep growing over the cases, so the new row is found at the count taken before
        // the entry was added.
        const size_t before = c.List->Count();
        AddToLogBox("line " + std::to_string(c.Type), c.Type);
        Ring->Run();
        ASSERT_EQ(c.List->Count(), before + 1) << c.Type;
        const TLogRow& row = c.List->Row(before);
        EXPECT_EQ(row.Text, "line " + std::to_string(c.Type));
        EXPECT_EQ(row.ImageIndex, c.Image) << c.Type;
        // "9:05:00:007": hours, minutes, seconds and three digits of milliseconds.
        EXPECT_TRUE(ReadTimeTextMs(row.Time).has_value()) << row.Time;
        // The distance from the last colon to the end is that colon plus three digits. For
        // "9:05:00:007" the size is 11 and the last colon is at 7, which gives 4.
        EXPECT_EQ(row.Time.size() - row.Time.rfind(':'), 4u) << row.Time;
    }
}

TEST_F(RingTest, LogListsDropTheOldestRowBeyondTheirCaps) {
    struct TCase {
        int32_t MaxLog;
        int32_t MaxFrame;
        int Lines;
        size_t EventRows;
        size_t FrameRows;
    };
    // With a cap of 300, 301 lines leave the rows "1" to "300"; with a cap of 5 the frame list
    // starts at "296". A cap of 0 means no limit, so all 400 lines stay and the first is "0".
    for (const TCase c : {TCase{300, 5, 301, 300, 5}, TCase{0, 0, 400, 400, 400}}) {
        Model.EventLog.Clear();
        Model.FrameMonitor.Clear();
        Project.MaxLogCount = c.MaxLog;
        Project.MaxFrameCount = c.MaxFrame;
        for (int i = 0; i < c.Lines; ++i) {
            AddToLogBox(std::to_string(i), lbInfo);
            AddToLogBox(std::to_string(i), lbFrameInfo);
        }
        // The lines are all queued before this single run, so the caps must hold within one run
        // and not just between runs.
        Ring->Run();
        ASSERT_EQ(Model.EventLog.Count(), c.EventRows);
        ASSERT_EQ(Model.FrameMonitor.Count(), c.FrameRows);
        EXPECT_EQ(Model.EventLog.Row(0).Text, std::to_string(c.Lines - c.EventRows));
        EXPECT_EQ(Model.EventLog.Row(c.EventRows - 1).Text, std::to_string(c.Lines - 1));
        EXPECT_EQ(Model.FrameMonitor.Row(0).Text, std::to_string(c.Lines - c.FrameRows));
    }
}

TEST_F(RingTest, BalloonsShowOnlyWhileTheWindowIsHidden) {
    struct TCase {
        int32_t Type;
        bool Visible;
        bool BalloonEnabled;
        bool Balloon;
        bool Error;
        bool LogLine;
    };
    // A visible window suppresses the balloon whatever the type. While it is hidden,
    // BalloonEnabled decides for lbErrorBalloon, but lbBalloonInfo appears even with the setting
    // off. The two lbBalloon types leave no line in the event log, while a notice or an error is
    // logged whether or not its balloon appears.
    const std::vector<TCase> cases{
        {lbNotice, true, true, false, false, true},
        {lbNotice, false, true, true, false, true},
        {lbErrorBalloon, false, true, true, true, true},
        {lbErrorBalloon, false, false, false, false, true},
        {lbBalloonInfo, false, false, true, false, false},
        {lbBalloonError, false, true, true, true, false},
        {lbBalloonError, true, true, false, false, false},
    };
    for (const TCase& c : cases) {
        std::vector<std::pair<std::string, bool>> balloons;
        // The callback refers to the vector of this pass, so it is installed again for each case
        // before anything is queued.
        Model.TrayIcon.SetOnBalloon(
            [&](const std::string& text, bool error) { balloons.emplace_back(text, error); });
        Model.Visible = c.Visible;
        Project.BalloonEnabled = c.BalloonEnabled;
        const size_t lines = Model.EventLog.Count();
        AddToLogBox("Щёлкните мышью", c.Type);
        Ring->Run();
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " visible " << c.Visible);
        EXPECT_EQ(Model.EventLog.Count(), lines + (c.LogLine ? 1 : 0));
        ASSERT_EQ(balloons.size(), c.Balloon ? 1u : 0u);
        if (c.Balloon) {
            EXPECT_EQ(balloons[0].first, "Щёлкните мышью");
            EXPECT_EQ(balloons[0].second, c.Error);
        }
    }
}

TEST_F(RingTest, RowRefreshesOfOneObjectBecomeOneRefreshPerRun) {
    Model.Visible = true;
    const auto first = AddObject("Первый");
    const auto second = AddObject("Второй");
    // The first rebuild moves the objects into the top node's group, which asks for another.
    Ring->Run();
    Ring->Run();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Первый", "Второй"}));
    // The view is told only of rows that changed. It renames the first object whenever it is
    // told: a second refresh of that row in the same run would find it changed and tell again.
    int notices = 0;
    // The observer is set after the first two rebuilds, so it counts only the notices caused by
    // the refreshes below.
    Model.Table.SetObserver([&](const TTableChange&) {
        ++notices;
        first->SetName("Первый, уже после " + std::to_string(notices));
    });
    first->SetName("Первый объект");
    second->SetName("Второй объект");
    // Ten requests for one object are queued before the run and must end as one rewrite of its
    // row.
    for (int i = 0; i < 10; ++i) first->Refresh({}, 0);
    second->Refresh({}, 0);
    Ring->Run();
    // One notice for the first object's row and one for the second's.
    EXPECT_EQ(notices, 2);
    // The observer renames the first object only after its row was written, so the row still shows
    // the name it had when the run began. A second rewrite would have shown the later name.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Первый объект", "Второй объект"}));
}

// The local clock counts whole milliseconds: the refresh that is to clear an activity icon can
// find it shown for exactly its show time, not more, and must not be the last one.
TEST_F(RingTest, AnActivityIconFoundShortOfItsShowTimeIsRefreshedAgain) {
    const auto object = AddObject("Объект");
    TIOStateIndicator& icons = object->IOState();
    while (Box->ExtractFirst()) {
    }
    size_t refreshes = 0;
    const auto refreshed = [&](size_t count) {
        return test::WaitFor([&] {
            while (const auto item = Box->ExtractFirst())
                refreshes += item->LogBoxType() == lbRowRefresh ? 1 : 0;
            return refreshes == count;
        });
    };
    icons.SetLeftIcon(5);
    const double shown = icons.LeftIconTimer();
    ASSERT_TRUE(refreshed(2)) << "the refresh that shows the icon and the one that clears it";
    icons.Check(shown + TIOStateIndicator::kShowMs / kMsPerDay);
    EXPECT_EQ(icons.LeftIcon(), 5);
    ASSERT_TRUE(refreshed(3)) << "another refresh comes once the show time is over";
    icons.Check(shown + (TIOStateIndicator::kShowMs + 1) / kMsPerDay);
    EXPECT_EQ(icons.LeftIcon(), 0);
}

TEST_F(RingTest, ListChangeAndProjectChangeInOneRunRebuildOnceThenWriteTheProject) {
    const test::TempFolder folder("ring");
    Project.SetFileName((folder.path() / "p.csr").string());
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    // Whatever the set-up has queued is served here, before the observer begins to count.
    Ring->Run();
    int rebuilds = 0;
    Model.Table.SetObserver([&](const TTableChange&) { ++rebuilds; });
    // Adding the object asks for a rebuild, and the table command below asks for one again. Both
    // requests fall into the same run and are met by one rebuild.
    AddObject("Объект");
    AddToLogBox("", lbTableCommand);
    AddToLogBox("", lbProjectChanged);
    Ring->Run();
    EXPECT_EQ(rebuilds, 1);
    // The write belongs to the same run as the rebuild; no second run is needed for the file to
    // appear.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "p.csr"));
    // Read back, the object joins the registry a second time.
    TCSRProjectFile written;
    ASSERT_TRUE(written.ReadProject((folder.path() / "p.csr").string()));
    EXPECT_EQ(AllObjects()->Count(), 2);
}

TEST_F(RingTest, TopNodeIsExpandedOnceByTheFirstRebuild) {
    EXPECT_FALSE(Model.Tree.Top()->Expanded());
    AddToLogBox("", lbTableCommand);
    Ring->Run();
    EXPECT_TRUE(Model.Tree.Top()->Expanded());
    EXPECT_EQ(Model.Tree.Top()->StateIndex(), tiTop);
    // Collapsing the node stands for the operator's choice. Later rebuilds must leave it alone, so
    // the expansion belongs to the first rebuild only.
    Model.Tree.Top()->SetExpanded(false);
    AddToLogBox("", lbTableCommand);
    Ring->Run();
    EXPECT_FALSE(Model.Tree.Top()->Expanded());
}

TEST_F(RingTest, SelectObjectSwitchesToTheTreeViewAndShowsTheObject) {
    Model.Visible = true;
    AddObject("А1", "\\\\Группа А\\");
    const auto target = AddObject("Б1", "\\\\Группа Б\\");
    AddObject("Б2", "\\\\Группа Б\\");
    Ring->Run();
    SetXViewStyle(vsTotal);
    // Setting the style does not fill the table by itself; the rows follow at the rebuild asked
    // for here.
    AddToLogBox("", lbTableCommand);
    Ring->Run();
    // Two group rows and three object rows.
    ASSERT_EQ(Captions().size(), 5u);

    // The object travels with the entry, and the text only names the command. The command has to
    // leave the total view, select the object's group in the tree and rebuild the table before it
    // can find the row.
    AddToLogBox("SelectObject()", lbTableCommand, target);
    Ring->Run();
    EXPECT_EQ(XViewStyle(), vsSelected);
    ASSERT_NE(Model.Tree.Selected(), nullptr);
    EXPECT_EQ(Model.Tree.Selected()->Text(), "Группа Б");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"[..]", "Б1", "Б2"}));
    const ptrdiff_t row = Model.Table.IndexOf(target.get());
    // Row 0 is the parent row "[..]", so the first object of the group is at row 1.
    ASSERT_EQ(row, 1);
    EXPECT_TRUE(Model.Table.Row(1).Selected());
    EXPECT_EQ(Model.Table.SelectedCount(), 1u);
    EXPECT_EQ(Model.Table.FocusedRow(), row);
    EXPECT_EQ(Model.Table.ShownRow(), row);
}

// The console's own requests come typed: an object to select, a filter to show.
TEST_F(RingTest, TheConsolesTypedRequestsSelectAnObjectAndShowAFilter) {
    Model.Visible = true;
    AddObject("А1", "\\\\Группа А\\");
    const auto target = AddObject("Б1", "\\\\Группа Б\\");
    Ring->Run();
    AddToLogBox({}, lbChangeViewStyle, TViewStyleRequest{vsTotal});
    Ring->Run();
    EXPECT_EQ(XViewStyle(), vsTotal);
    EXPECT_EQ(Captions().size(), 4u) << "two group rows, two objects";

    AddToLogBox({}, lbSelectObject, target);
    Ring->Run();
    EXPECT_EQ(XViewStyle(), vsSelected);
    ASSERT_NE(Model.Tree.Selected(), nullptr);
    EXPECT_EQ(Model.Tree.Selected()->Text(), "Группа Б");
    const ptrdiff_t row = Model.Table.IndexOf(target.get());
    ASSERT_GE(row, 0);
    EXPECT_TRUE(Model.Table.Row(static_cast<size_t>(row)).Selected());
    EXPECT_EQ(Model.Table.FocusedRow(), row);

    AddToLogBox({}, lbChangeViewStyle);
    Ring->Run();
    EXPECT_EQ(XViewStyle(), vsSelected) << "an entry without its filter changes nothing";
}

TEST_F(RingTest, ChangeXViewStyleTakesTheNumberOrZero) {
    // The number must lie in the range of the styles: 11 is accepted, while 12 and -1 fall back to
    // 0, which is vsSelected. Text that is no number and an empty argument give 0 as well. A
    // missing closing bracket does no harm, so "ChangeXViewStyle(1" still means 1.
    const std::vector<std::pair<std::string, TXViewStyle>> cases{
        {"ChangeXViewStyle(3)", vsExternalActive}, {"ChangeXViewStyle(11)", vsBleachedUnactive},
        {"ChangeXViewStyle(abc)", vsSelected},     {"ChangeXViewStyle()", vsSelected},
        {"ChangeXViewStyle(1", vsTotal},           {"ChangeXViewStyle(12)", vsSelected},
        {"ChangeXViewStyle(-1)", vsSelected},
    };
    for (const auto& [text, style] : cases) {
        // None of the cases expects vsUnknown, so a command that did nothing would be noticed.
        SetXViewStyle(vsUnknown);
        AddToLogBox(text, lbTableCommand);
        Ring->Run();
        EXPECT_EQ(XViewStyle(), style) << text;
    }
}

TEST_F(RingTest, ChangingTheFilterCollapsesTheGroupsExpandedInTheOldOne) {
    const auto connected = AddObject("На связи", "\\\\Г\\");
    const auto idle = AddObject("Молчит", "\\\\Г\\");
    Ring->Run();
    SetXViewStyle(vsExternalActive);
    // The attached endpoint is what brings the object into the external view; the other object has
    // none and stays out at first.
    connected->Extern().SetIOStream(std::make_shared<test::TTestEndpoint>());
    Ring->Run();
    const auto view = ViewList(vsExternalActive);
    ASSERT_TRUE(view->Contains(connected.get()));
    // The operator expands the group in the filtered view.
    connected->List()->SetExpanded(true);
    // Expanding the group brings its idle member into the filtered list too, although that object
    // has no stream.
    ASSERT_TRUE(view->Contains(idle.get()));
    ASSERT_TRUE(idle->List()->Expanded());

    AddToLogBox("ChangeXViewStyle(1)", lbTableCommand);
    Ring->Run();
    // Both objects share one group list, so this is the same group that was expanded through the
    // connected object. Once it collapses, the idle member leaves the filtered list and the
    // connected one stays.
    EXPECT_FALSE(idle->List()->Expanded());
    EXPECT_FALSE(view->Contains(idle.get()));
    EXPECT_TRUE(view->Contains(connected.get()));
    connected->Extern().SetIOStream(nullptr);
}

TEST_F(RingTest, StreamReportsKeepTheViewListsInStep) {
    const auto object = AddObject("Объект");
    Ring->Run();
    // The list is looked up again at every call, so the answer is the state after the latest run.
    const auto in = [&object](TXViewStyle style) {
        return ViewList(style)->Contains(object.get());
    };
    const auto external = std::make_shared<test::TTestEndpoint>();
    object->Extern().SetIOStream(external);
    Ring->Run();
    EXPECT_TRUE(in(vsExternalActive));
    EXPECT_TRUE(in(vsAnyConnection));
    // One side is not enough for the list of objects with both connections.
    EXPECT_FALSE(in(vsBothConnection));
    EXPECT_FALSE(in(vsUnactive));

    const auto internal = std::make_shared<test::TTestEndpoint>();
    object->Intern().SetIOStream(internal);
    Ring->Run();
    EXPECT_TRUE(in(vsInternalActive));
    EXPECT_TRUE(in(vsBothConnection));

    object->Extern().SetIOStream(nullptr);
    Ring->Run();
    EXPECT_FALSE(in(vsExternalActive));
    EXPECT_FALSE(in(vsBothConnection));
    EXPECT_TRUE(in(vsAnyConnection));
    // Being unactive depends on the external side alone: the internal stream is still attached
    // here, and the object counts as unactive while also being in the list for any connection.
    EXPECT_TRUE(in(vsUnactive));
    EXPECT_TRUE(in(vsBleachedUnactive));

    object->Intern().SetIOStream(nullptr);
    Ring->Run();
    EXPECT_FALSE(in(vsInternalActive));
    EXPECT_FALSE(in(vsAnyConnection));
    // An ordinary object outlives the loss of both its streams. The next test shows the other
    // outcome for an unknown one.
    EXPECT_FALSE(object->Destroyed());
}

TEST_F(RingTest, UnknownObjectGoesWhenItsLastSideDisconnects) {
    struct TCase {
        bool ExternalLast;
    };
    for (const TCase c : {TCase{false}, TCase{true}}) {
        const auto object = AddObject("Неизвестный объект №001", "\\\\Неизвестные подключения\\");
        // The object is put into the unknown list as well as on the unknown path. The object of
        // the previous test was in neither and was kept.
        ViewList(vsUnknown)->Add(object);
        const auto external = std::make_shared<test::TTestEndpoint>();
        const auto internal = std::make_shared<test::TTestEndpoint>();
        object->Extern().SetIOStream(external);
        object->Intern().SetIOStream(internal);
        Ring->Run();
        // Both orders are tried, because either side may be the last to go. Losing the first one
        // must leave the object alive.
        if (c.ExternalLast) {
            object->Intern().SetIOStream(nullptr);
            Ring->Run();
            EXPECT_FALSE(object->Destroyed());
            object->Extern().SetIOStream(nullptr);
        } else {
            object->Extern().SetIOStream(nullptr);
            Ring->Run();
            EXPECT_FALSE(object->Destroyed());
            object->Intern().SetIOStream(nullptr);
        }
        Ring->Run();
        EXPECT_TRUE(object->Destroyed()) << c.ExternalLast;
        // Destroying the object also takes it out of the registry's list of all objects.
        EXPECT_FALSE(AllObjects()->Contains(object.get()));
    }
}

TEST_F(RingTest, StatusBarIsFilledOnlyWhileTheWindowIsVisible) {
    AddObject("Один");
    const auto unknown = AddObject("Два");
    ViewList(vsUnknown)->Add(unknown);
    Host.Authorized = 4;
    Host.Threads = 7;
    Model.Visible = false;
    Ring->Run();
    EXPECT_EQ(Model.StatusBar.Panel(0).Text, "");
    EXPECT_EQ(Model.StatusBar.Panel(0).Width, 150);
    EXPECT_TRUE(Model.Actions[TCommand::ReturnFromTrayIcon].Enabled);

    Model.Visible = true;
    Ring->Run();
    const std::vector<std::string> texts{"Всего объектов - 2 ",
                                         "Активных - 0 ",
                                         "Неизвестных - 1 ",
                                         "В очереди дозвона - 0 ",
                                         "В состоянии идентификации - 4",
                                         "Потоков - 7"};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Model.StatusBar.Panel(i).Text, texts[i]);
    }
    // (characters + 3) x 8 points x 2 / 3: "Всего объектов - 2 " has 19 characters.
    EXPECT_EQ(Model.StatusBar.Panel(0).Width, (19 + 3) * 8 * 2 / 3);
    EXPECT_EQ(Model.StatusBar.Panel(6).Text, "");
    EXPECT_FALSE(Model.Actions[TCommand::ReturnFromTrayIcon].Enabled);
}

TEST_F(RingTest, CommandStatesFollowTheServerModeAndTheAdministratorLevel) {
    Ring->Run();
    EXPECT_TRUE(Model.Actions[TCommand::StartServer].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::ServerTest].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::StopServer].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::CreateNewFile].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::OpenFile].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::SetEnableObjects].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::RemoveSelect].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::BalloonEnabled].Checked);

    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Project.BalloonEnabled = false;
    Model.Focus = TFocusedControl::GroupTree;
    Ring->Run();
    for (const TCommand action : {TCommand::CreateNewFile, TCommand::OpenFile, TCommand::Save,
                                  TCommand::SetUniverseInternPort, TCommand::SetEnableObjects,
                                  TCommand::RemoveSelect, TCommand::ClearLog}) {
        EXPECT_TRUE(Model.Actions[action].Enabled) << static_cast<int>(action);
    }
    for (const TCommand action :
         {TCommand::StopServer, TCommand::CloseByServer, TCommand::SendCmdFromFile,
          TCommand::ManualPhoneCall, TCommand::ParamsObject, TCommand::GroupObjConfig}) {
        EXPECT_FALSE(Model.Actions[action].Enabled) << static_cast<int>(action);
    }
    EXPECT_FALSE(Model.Actions[TCommand::BalloonEnabled].Checked);

    // A selected object row in the focused table.
    const auto object = AddObject("Объект");
    Ring->Run();
    Model.Table.SetSelected(0, true);
    Model.Focus = TFocusedControl::ObjectTable;
    Ring->Run();
    EXPECT_TRUE(Model.Actions[TCommand::ParamsObject].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::GroupObjConfig].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::RemoveSelect].Enabled);
}

TEST_F(RingTest, DialCaptionsFollowTheChosenModem) {
    Ring->Run();
    for (const TCommand dial :
         {TCommand::ATD1, TCommand::ATDCSD1, TCommand::ATD2, TCommand::ATDCSD2}) {
        EXPECT_EQ(Model.Actions[dial].Caption, kNoModemCaption);
        EXPECT_FALSE(Model.Actions[dial].Enabled);
    }
    EXPECT_FALSE(Model.Actions[TCommand::ListenModem].Enabled);

    TModemSnapshot modem;
    modem.HasOwner = true;
    modem.OwnerPhone0 = "+79001234567";
    Host.Modem = modem;
    Ring->Run();
    EXPECT_EQ(Model.Actions[TCommand::ATD1].Caption, "Голосовое по первому номеру +79001234567");
    EXPECT_EQ(Model.Actions[TCommand::ATDCSD2].Caption, "CSD по второму номеру ");
    EXPECT_TRUE(Model.Actions[TCommand::ATD1].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::ATDCSD1].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::ATD2].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::ListenModem].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::StopModem].Enabled);

    Host.Modem->Captured = true;
    Ring->Run();
    EXPECT_EQ(Model.Actions[TCommand::ATD1].Caption, "Голосовое по первому номеру ");
    EXPECT_FALSE(Model.Actions[TCommand::ATD1].Enabled);
    EXPECT_TRUE(Model.Actions[TCommand::BreakUserCommand].Enabled);
    EXPECT_FALSE(Model.Actions[TCommand::ModemConfig].Enabled);
}

TEST_F(RingTest, SignalLampsShowTheOpenModemsLines) {
    TModemSnapshot modem;
    // The modem snapshot is passed in directly, so neither Host nor a run takes part here.
    UpdateSignalLamps(Model, modem);
    EXPECT_EQ(Model.Lamps.Colors[0], clGray);  // the modem panel is hidden
    Model.ModemPanelVisible = true;
    modem.Active = true;
    // For an open modem, green marks a line that is on and red one that is off. Gray is kept for a
    // hidden panel or a modem that is not open.
    modem.Status = msRLSDOn | msCTSOn;
    UpdateSignalLamps(Model, modem);
    EXPECT_EQ(Model.Lamps.Colors,
              (std::array<TColor, 6>{clGreen, clGreen, clGreen, clRed, clGreen, clRed}));
    // The status bits are left as they were, so the gray lamps come from the modem no longer being
    // active.
    modem.Active = false;
    UpdateSignalLamps(Model, modem);
    EXPECT_EQ(Model.Lamps.Colors,
              (std::array<TColor, 6>{clGray, clGray, clGray, clGray, clGray, clGray}));
}

TEST_F(RingTest, HandlersServeTheirTypesAndOtherTypesAreFreedWithoutEffect) {
    std::vector<int32_t> served;
    for (const int32_t type : {lbModemEvent, lbManagerCommand, lbLinkWithoutReply,
                               lbRequestFinished, lbManagerOpened, lbManagerClosed}) {
        Ring->SetHandler(
            type, [&served](const TStringItem& item) { served.push_back(item.LogBoxType()); });
    }
    // A colour other than black is set first, so the change made by lbSelectedLabelExpired can be
    // seen.
    Model.SelectObjectLabel.Color = clBlue;
    // These types have no handler, and neither have 31 and -5 below. They are mixed in with the
    // served types to show that they do not hold up the entries behind them.
    for (int32_t type = lbUnused21; type <= lbUnused26; ++type) AddToLogBox("x", type);
    for (const int32_t type : std::initializer_list<int32_t>{
             lbModemEvent, lbManagerCommand, 31, lbLinkWithoutReply, -5, lbRequestFinished,
             lbManagerOpened, lbManagerClosed, lbSelectedLabelExpired})
        AddToLogBox("x", type);
    Ring->Run();
    // Entries without a handler are taken out of the box too, so they cannot pile up.
    EXPECT_EQ(Box->Count(), 0u);
    // The handlers are called in the order in which the entries were queued.
    EXPECT_EQ(served, (std::vector<int32_t>{lbModemEvent, lbManagerCommand, lbLinkWithoutReply,
                                            lbRequestFinished, lbManagerOpened, lbManagerClosed}));
    EXPECT_EQ(Model.SelectObjectLabel.Color, clBlack);
    EXPECT_EQ(Model.EventLog.Count(), 0u);
}

TEST_F(RingTest, FailureIsReportedWithItsStageAndLaterEntriesWaitForTheNextRun) {
    // The handler fails on purpose in the middle of three queued entries.
    Ring->SetHandler(lbManagerCommand,
                     [](const TStringItem&) { throw std::runtime_error("manager"); });
    AddToLogBox("первая", lbInfo);
    AddToLogBox("GETITEM", lbManagerCommand);
    AddToLogBox("после сбоя", lbInfo);
    Ring->Run();
    // The run stops at the failure. The entry before it has taken effect and the one behind it is
    // still in the box.
    EXPECT_EQ(Texts(Model.EventLog), (std::vector<std::string>{"первая"}));
    EXPECT_EQ(Host.Restarts, 0);
    Ring->Run();
    // The number at the end names the stage that failed: 18 for this handler, against 14 for a
    // rebuild and 20 for the project write in the tests below.
    const std::string report = "Ошибка при выполнении мониторного кольца: 18";
    // The report was queued behind the entry that was already waiting, so it comes after it in the
    // log.
    EXPECT_EQ(Texts(Model.EventLog), (std::vector<std::string>{"первая", "после сбоя", report}));
    // The failure report is written to all three logs.
    EXPECT_EQ(Texts(Model.ModemLog), (std::vector<std::string>{report}));
    EXPECT_EQ(Texts(Model.FrameMonitor), (std::vector<std::string>{report}));
}

TEST_F(RingTest, FailedRebuildSwitchesAutosaveOffAndRestarts) {
    // Autosave has to be on at the start, or switching it off could not be seen.
    Project.SetAutoSaveProject(true);
    // The table calls its observer from within the rebuild, so an exception thrown here makes the
    // rebuild itself fail.
    Model.Table.SetObserver([](const TTableChange&) { throw std::runtime_error("view"); });
    AddObject("Объект");
    Ring->Run();
    // Only the rebuild asks for a restart; the failing handler and the failing project write in
    // the neighbouring tests leave this count at 0.
    EXPECT_EQ(Host.Restarts, 1);
    EXPECT_FALSE(Project.AutoSaveProject());
    // Without removing the observer, a later change of the table would throw again.
    Model.Table.SetObserver({});
    Ring->Run();
    EXPECT_EQ(Texts(Model.EventLog),
              (std::vector<std::string>{"Ошибка при выполнении мониторного кольца: 14"}));
}

TEST_F(RingTest, ProjectThatCannotBeWrittenIsReportedAtItsStage) {
    const test::TempFolder folder("ring");
    // The folder "missing" is never created, so the file cannot be opened for writing.
    Project.SetFileName((folder.path() / "missing" / "p.csr").string());
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    AddToLogBox("", lbProjectChanged);
    // The first run fails at the write and queues the report; the second one puts it into the log.
    Ring->Run();
    Ring->Run();
    EXPECT_EQ(Texts(Model.EventLog),
              (std::vector<std::string>{"Ошибка при выполнении мониторного кольца: 20"}));
    EXPECT_EQ(Host.Restarts, 0);
}

TEST_F(RingTest, NothingIsTakenWithoutAServerController) {
    Ring->Run();
    // Without an installed controller the run leaves the box untouched, so the entry is kept, not
    // lost.
    ControllerInstallation.reset();
    AddToLogBox("ждёт", lbInfo);
    Ring->Run();
    EXPECT_EQ(Box->Count(), 1u);
    // Once the controller is back, the next run delivers the entry that was waiting.
    ControllerInstallation.emplace(Controller);
    Ring->Run();
    EXPECT_EQ(Texts(Model.EventLog), (std::vector<std::string>{"ждёт"}));
}

TEST_F(RingTest, ModelGoesWithItsTreeAndTheRowsOfItsGroups) {
    auto model = std::make_unique<TConsoleModel>();
    model->Visible = true;
    // The group exists before the object, so the object's path leads into this node and no second
    // one is made.
    TTreeNode* group = model->Tree.AddChild(model->Tree.AddTop("p.csr"), "Группа");
    const auto object = AddObject("Объект", "\\\\Группа\\");
    // This ring reads the same box as the fixture's ring, so the rebuild request made by AddObject
    // is served for the separate model.
    TMonitorRing ring(*Box, *model, Project, Host);
    ring.Run();
    ASSERT_EQ(model->Table.Count(), 1u);
    EXPECT_EQ(model->Table.Row(0).Node(), group);
    // The ring above was built on this model and must not run after this point.
    model.reset();
    // The group's objects go with its node. The pointer held by the test keeps the object
    // readable, so its flag can still be checked.
    EXPECT_TRUE(object->Destroyed());
}

}  // namespace
}  // namespace identsrv
