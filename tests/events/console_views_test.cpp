// What the operator does to the views: the monitored object and its label, selecting an object
// from the label and the logs, the status bar's filter shortcuts, the tree and the table events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/model/ConsoleDestroyHooks.h"
#include "console/model/ConsoleViews.h"
#include "server/ContextInfo.h"
#include "tests/events/ring_test_support.h"
#include "tests/support/AcceptedConnections.h"
#include "tests/support/TestEndpoint.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

class ConsoleViewsTest : public test::RingTest {
  protected:
    void SetUp() override {
        RingTest::SetUp();
        Model.Visible = true;
    }

    // Runs the ring until nothing is waiting that is due.
    void Settle() {
        for (int i = 0; i < 4; ++i) Ring->Run();
    }

    // The row of the table that shows data.
    size_t RowOf(const void* data) const {
        const ptrdiff_t row = Model.Table.IndexOf(data);
        EXPECT_GE(row, 0);
        return static_cast<size_t>(row);
    }

    // The object of the focused table row; null when no row is focused.
    std::shared_ptr<TTreeNodeData> Focused() const {
        const ptrdiff_t row = Model.Table.FocusedRow();
        return row < 0 ? nullptr : Model.Table.Row(static_cast<size_t>(row)).Object();
    }
    // What "Найти объект" on the event log's row, counted from the newest, selects.
    std::shared_ptr<TTreeNodeData> FoundAtEventLog(size_t fromNewest) {
        Views.FindAtLog(Model.EventLog, Model.EventLog.Count() - 1 - fromNewest);
        Settle();
        return Focused();
    }

    TConsoleViews Views{Model};
    TObjectDestroyHooksInstallation DestroyHooks{std::make_shared<TConsoleDestroyHooks>()};
};

TEST_F(ConsoleViewsTest, TheChosenObjectsTrafficHeadsTheFrameMonitorAndFollowsIt) {
    const auto object = AddObject("Счётчик", "\\\\Котельная\\");
    SetXViewStyle(vsTotal);
    Settle();
    EXPECT_EQ(Model.FrameMonitorHeader.Text, "");
    object->Counters().Get().AddReceived(TTrafficSide::External, 1536, SystemNowMs());
    Model.Table.SetSelected(RowOf(object.get()), true);
    Views.TableMouseDown(RowOf(object.get()), false);
    EXPECT_TRUE(Model.FrameMonitorHeader.Text.starts_with("От объекта 1,5 КБ, к объекту 0 Б; "))
        << Model.FrameMonitorHeader.Text;
    EXPECT_EQ(Model.FrameMonitorHeader.Text.find("нет"), std::string::npos);

    Model.Visible = true;
    object->Counters().Get().AddSent(TTrafficSide::External, 2048);
    Ring->Run();
    EXPECT_TRUE(Model.FrameMonitorHeader.Text.starts_with("От объекта 1,5 КБ, к объекту 2,0 КБ"))
        << Model.FrameMonitorHeader.Text;

    SetMonitoredObject(nullptr);
    Ring->Run();
    EXPECT_EQ(Model.FrameMonitorHeader.Text, "");
    object->Destroy();
}

TEST_F(ConsoleViewsTest, ChosenObjectIsMonitoredAndItsLabelTurnsBlackAgain) {
    const auto object = AddObject("Счётчик", "\\\\Котельная\\");
    SetXViewStyle(vsTotal);
    Settle();
    Model.Table.SetSelected(RowOf(object.get()), true);
    const auto chosen = std::chrono::steady_clock::now();
    Views.TableMouseDown(RowOf(object.get()), false);
    EXPECT_EQ(MonitoredObject(), object);
    EXPECT_EQ(Model.SelectObjectLabel.Text, "Выбран объект - \"\\\\Котельная\\Счётчик\"");
    EXPECT_EQ(Model.SelectObjectLabel.Color, clBlue);
    Ring->Run();
    EXPECT_EQ(Model.SelectObjectLabel.Color, clBlue);
    ASSERT_TRUE(test::WaitFor([&] {
        Ring->Run();
        return Model.SelectObjectLabel.Color == clBlack;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - chosen, std::chrono::milliseconds(600));

    object->Destroy();
    EXPECT_EQ(MonitoredObject(), nullptr);
}

TEST_F(ConsoleViewsTest, LabelAndLogRowsSelectTheirObject) {
    AddObject("Первый", "\\\\А\\");
    const auto target = AddObject("Второй", "\\\\Б\\");
    Settle();
    Model.SelectObjectLabel.Text = "Выбран объект - \"\\\\Б\\Второй\"";
    Views.LabelDoubleClicked();
    Settle();
    ASSERT_EQ(Focused(), target);

    Model.Table.SetSelected(static_cast<size_t>(Model.Table.FocusedRow()), false);
    const auto gone = AddObject("Ушедший");
    AddToLogBox("о втором", lbInfo, target);
    AddToLogBox("об ушедшем", lbInfo, gone);
    Settle();
    gone->Destroy();
    EXPECT_EQ(FoundAtEventLog(0), nullptr);
    EXPECT_EQ(FoundAtEventLog(1), target);
}

TEST_F(ConsoleViewsTest, ALogRowAboutAConnectionSelectsItsObjectAndAManagerRowNothing) {
    const auto target = AddObject("Третий", "\\\\В\\");
    test::TAcceptedConnections connections;
    const auto communicator = connections.Connect(), manager = connections.Connect();
    ASSERT_TRUE(communicator && manager);
    const auto context = TContextInfo::Create(communicator, std::make_shared<TServerSettings>(),
                                              Contexts, Messenger);
    context->SetOwner(target);
    AddToLogBox("о подключении", lbInfo, context);
    AddToLogBox("о диспетчерской", lbInfo, manager);
    Settle();
    EXPECT_EQ(FoundAtEventLog(0), nullptr);
    EXPECT_EQ(FoundAtEventLog(1), target);
    // The connection lets go of its context, as the server does when it ends.
    communicator->SetUserData(nullptr);
}

TEST_F(ConsoleViewsTest, StatusBarPanelsChooseTheirFilters) {
    Settle();
    const auto& bar = Model.StatusBar;
    const int w0 = bar.Panel(0).Width;
    const int w1 = bar.Panel(1).Width;
    const int w2 = bar.Panel(2).Width;
    const int w3 = bar.Panel(3).Width;
    const std::vector<std::pair<int, TXViewStyle>> cases{
        {1, vsTotal},
        {w0 + 1, vsExternalActive},
        {w0 + w1 + 1, vsUnknown},
        {w0 + w1 + w2 + w3 - 1, vsMarkPhoneBook},
        {w0 + w1 + w2 + w3 + 1, vsBgColor},  // further right: the filter stays
    };
    for (const auto& [x, style] : cases) {
        SetXViewStyle(vsBgColor);
        Views.StatusBarDoubleClicked(x);
        Settle();
        EXPECT_EQ(XViewStyle(), style) << x;
    }
}

TEST_F(ConsoleViewsTest, TreeDoubleClickAndEnterReturnToTheTreeView) {
    AddObject("Объект", "\\\\Группа\\Подгруппа\\");
    Settle();
    TTreeNode* group = Model.Tree.Top()->ChildByText("Группа");
    ASSERT_NE(group, nullptr);
    SetXViewStyle(vsUnknown);
    Views.TreeDoubleClicked();
    Settle();
    EXPECT_EQ(XViewStyle(), vsSelected);

    SetXViewStyle(vsTotal);
    Model.Tree.Select(group);
    Views.TreeEnter();
    Settle();
    EXPECT_EQ(XViewStyle(), vsSelected);
    EXPECT_TRUE(group->Expanded());
    EXPECT_EQ(group->StateIndex(), tiExpandedGroup);
    Views.TreeEnter();
    EXPECT_FALSE(group->Expanded());
    EXPECT_EQ(group->StateIndex(), tiCollapsedGroup);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"[..]", "Подгруппа"}));
}

TEST_F(ConsoleViewsTest, GroupRowShowsAllItsObjectsInAFilteredViewUntilActivatedAgain) {
    const auto connected = AddObject("На связи", "\\\\Г\\");
    AddObject("Молчит", "\\\\Г\\");
    Settle();
    connected->Extern().SetIOStream(std::make_shared<test::TTestEndpoint>());
    SetXViewStyle(vsExternalActive);
    AddToLogBox({}, lbTableCommand);
    Settle();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"\\\\Г\\", "На связи"}));

    Views.TableRowActivated(0);
    Settle();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"\\\\Г\\", "На связи", "Молчит"}));
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (1 / 2 / 1)");
    EXPECT_EQ(Model.Tree.Selected()->Text(), "Г");

    Views.TableRowActivated(0);
    Settle();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"\\\\Г\\", "На связи"}));
    connected->Extern().SetIOStream(nullptr);
}

TEST_F(ConsoleViewsTest, ParentRowLeadsUpAndKeepsTheGroupItCameFromSelected) {
    const auto object = AddObject("Объект", "\\\\Верх\\Низ\\");
    Settle();
    TTreeNode* upper = Model.Tree.Top()->ChildByText("Верх");
    TTreeNode* lower = upper->ChildByText("Низ");
    Model.Tree.Select(lower);
    Views.RequestRefresh();
    Settle();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"[..]", "Объект"}));
    EXPECT_EQ(Views.TableRowActivated(1), TRowActivation::OpenObjectParameters);

    EXPECT_EQ(Views.TableRowActivated(0), TRowActivation::None);
    Settle();
    EXPECT_EQ(Model.Tree.Selected(), upper);
    EXPECT_EQ(Model.PreviousSelectedNode, lower);
    ASSERT_EQ(Captions(), (std::vector<std::string>{"[..]", "Низ"}));
    EXPECT_TRUE(Model.Table.Row(1).Selected());
    EXPECT_FALSE(Model.Table.Row(0).Selected());
}

TEST_F(ConsoleViewsTest, SelectingARowInAFilteredViewSelectsItsGroupInTheTree) {
    AddObject("А1", "\\\\А\\");
    const auto b1 = AddObject("Б1", "\\\\Б\\");
    SetXViewStyle(vsTotal);
    Settle();
    Views.TableRowSelected(RowOf(b1.get()));
    EXPECT_EQ(Model.Tree.Selected()->Text(), "Б");
    Views.TableRowSelected(0);
    EXPECT_EQ(Model.Tree.Selected()->Text(), "А");

    Model.Tree.Select(Model.Tree.Top()->ChildByText("Б"));
    Views.TreeClicked();
    const ptrdiff_t groupRow = Model.Table.IndexOf(Model.Tree.Selected());
    EXPECT_TRUE(Model.Table.Row(static_cast<size_t>(groupRow)).Selected());
    EXPECT_EQ(Model.Table.FocusedRow(), groupRow);
    EXPECT_EQ(Model.Table.ShownRow(), groupRow);
}

TEST_F(ConsoleViewsTest, SelectionCommandsSelectShownObjectRowsOfAllOrOfTheChosenGroup) {
    const auto a1 = AddObject("А1", "\\\\А\\"), a2 = AddObject("А2", "\\\\А\\");
    const auto b1 = AddObject("Б1", "\\\\Б\\");
    SetXViewStyle(vsTotal);
    Settle();
    const auto selectedObjects = [&] {
        std::vector<std::string> names;
        for (size_t row = 0; row < Model.Table.Count(); ++row) {
            const TTableRow& shown = Model.Table.Row(row);
            if (shown.Selected())
                names.push_back(shown.Kind == rkObject ? shown.Caption : "группа");
        }
        return names;
    };
    const auto clear = [&] {
        for (size_t row = 0; row < Model.Table.Count(); ++row) Model.Table.SetSelected(row, false);
    };

    // Every object row; a selected group row stays selected.
    Model.Table.SetSelected(static_cast<size_t>(Model.Table.IndexOf(a1->List()->Node())), true);
    Views.SelectAllObjects();
    EXPECT_EQ(selectedObjects(), (std::vector<std::string>{"группа", "А1", "А2", "Б1"}));

    struct TCase {
        TFocusedControl Focus;
        const void* Chosen;  // the selected table row's data, or the selected tree node
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases{
        {TFocusedControl::ObjectTable, a2.get(), {"А1", "А2"}},
        {TFocusedControl::ObjectTable, b1->List()->Node(), {"группа", "Б1"}},
        {TFocusedControl::GroupTree, a1->List()->Node(), {"А1", "А2"}},
        {TFocusedControl::EventLog, a2.get(), {"А2"}},
    };
    for (const TCase& c : cases) {
        clear();
        Model.Focus = c.Focus;
        if (c.Focus == TFocusedControl::GroupTree)
            Model.Tree.Select(static_cast<TTreeNode*>(const_cast<void*>(c.Chosen)));
        else
            Model.Table.SetSelected(static_cast<size_t>(Model.Table.IndexOf(c.Chosen)), true);
        Views.SelectObjectsOfGroup();
        EXPECT_EQ(selectedObjects(), c.Expected) << static_cast<int>(c.Focus);
    }
}

TEST_F(ConsoleViewsTest, ServerCommandsActOnTheSelectedRowsObjectsOrTheTreesGroup) {
    AddObject("Верхний", "\\\\Верх\\");
    AddObject("Нижний 1", "\\\\Верх\\Низ\\");
    AddObject("Нижний 2", "\\\\Верх\\Низ\\");
    Settle();
    TTreeNode* upperNode = Model.Tree.Top()->ChildByText("Верх");
    TTreeNode* lowerNode = upperNode->ChildByText("Низ");
    const auto names = [](const TSelectedObjects& objects) {
        std::vector<std::string> found;
        for (const auto& object : objects) found.push_back(object->Name());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto show = [&](TTreeNode* node, const std::string& selectedCaption) {
        Model.Tree.Select(node);
        Views.RequestRefresh();
        Settle();
        for (size_t row = 0; row < Model.Table.Count(); ++row)
            Model.Table.SetSelected(row, Model.Table.Row(row).Caption == selectedCaption);
    };
    using V = std::vector<std::string>;
    struct TCase {
        TTreeNode* Shown;
        std::string SelectedRow;
        TParentRow Parent;
        TFocusedControl Focus;
        V Expected;
    };
    const std::vector<TCase> cases{
        {lowerNode, "Нижний 1", TParentRow::Ignored, TFocusedControl::ObjectTable, V{"Нижний 1"}},
        {upperNode, "Низ", TParentRow::Ignored, TFocusedControl::ObjectTable,
         V{"Нижний 1", "Нижний 2"}},
        {lowerNode, "[..]", TParentRow::Ignored, TFocusedControl::ObjectTable, V{}},
        {lowerNode, "[..]", TParentRow::SelectedGroup, TFocusedControl::ObjectTable,
         V{"Нижний 1", "Нижний 2"}},
        {lowerNode, "[..]", TParentRow::ParentGroup, TFocusedControl::ObjectTable, V{"Верхний"}},
        {upperNode, "Верхний", TParentRow::Ignored, TFocusedControl::GroupTree, V{"Верхний"}},
        {upperNode, "Верхний", TParentRow::Ignored, TFocusedControl::EventLog, V{}},
    };
    for (const TCase& c : cases) {
        show(c.Shown, c.SelectedRow);
        EXPECT_EQ(names(Views.SelectedObjects(c.Parent, c.Focus)), c.Expected)
            << c.SelectedRow << " " << static_cast<int>(c.Parent) << " "
            << static_cast<int>(c.Focus);
    }
}

}  // namespace
}  // namespace identsrv
