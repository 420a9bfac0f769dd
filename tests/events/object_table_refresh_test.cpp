// The object table refresh on the real registry lists and a console model: the group pass that
// puts objects into the nodes of their paths, the rows of the filtered views and of the tree
// view, rows kept in place with the selection, the contents of object rows, the row refresh and
// the deletion of a group node.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/ObjectTableRefresh.h"
#include "tests/events/ring_test_support.h"
#include "tests/support/TestEndpoint.h"

namespace identsrv {
namespace {

// The tests create objects in the registry, rebuild the table directly or through the monitor
// ring, and compare its rows. A rebuild first runs the group pass, which moves new objects into
// the tree nodes of their paths and rewrites paths from the nodes. It then fills the rows from a
// filtered list or from the selected node, reusing rows where it can, and applies the selection it
// is given by the rows' data pointers. Texts are written only while the window is visible, which
// the fixture sets. In cases run in a loop, the objects of one case are destroyed before the next,
// since the registry would otherwise still hold them.
const std::string kUnknownPath = "\\\\Неизвестные подключения\\";

// A network connection or a modem with the server's port or the COM number it reports.
class TPortEndpoint : public test::TTestEndpoint {
  public:
    // The port and COM number are fixed for the endpoint's life; whether it is connected is passed
    // on to the base class.
    TPortEndpoint(TTypeIOStream kind, uint16_t localPort, int comPort, bool connected = true)
        : TTestEndpoint(kind, connected), FLocalPort(localPort), FComPort(comPort) {}
    uint16_t LocalPort() const override { return FLocalPort; }
    int ComPortNumber() const override { return FComPort; }

  private:
    const uint16_t FLocalPort;
    const int FComPort;
};

// A connection has no COM number and reports 0, and a modem in turn reports port 0. A column text
// therefore shows which of the two values it was built from.
std::shared_ptr<TPortEndpoint> Connection(uint16_t localPort, bool connected = true) {
    return std::make_shared<TPortEndpoint>(tioTIdContext, localPort, 0, connected);
}

std::shared_ptr<TPortEndpoint> Modem(int comPort, bool connected = true) {
    return std::make_shared<TPortEndpoint>(tioModemCtrl, 0, comPort, connected);
}

class ObjectTableRefreshTest : public test::RingTest {
  protected:
    void SetUp() override {
        RingTest::SetUp();
        // The texts of the rows are written only while the window is visible; the test of the
        // hidden window switches this off again.
        Model.Visible = true;
    }

    TTreeNode* Top() const { return Model.Tree.Top(); }

    // The child of node captioned text; fails the test when there is none.
    static TTreeNode* Child(TTreeNode* node, const std::string& text) {
        // A missing child is recorded as a failure but does not stop the test, so a caller that
        // goes on to use the node needs its own ASSERT.
        TTreeNode* child = node ? node->ChildByText(text) : nullptr;
        EXPECT_NE(child, nullptr) << text;
        return child;
    }

    static std::vector<std::string> ChildCaptions(const TTreeNode* node) {
        std::vector<std::string> captions;
        for (const auto& child : node->Children()) captions.push_back(child->Text());
        return captions;
    }

    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (size_t i = 0; i < Model.Table.Count(); ++i) kinds.push_back(Model.Table.Row(i).Kind);
        return kinds;
    }

    // A row's data is the address of its object or of its node. Comparing addresses tells which
    // item a row stands for, even where the captions are empty.
    std::vector<const void*> Data() const {
        std::vector<const void*> data;
        for (size_t i = 0; i < Model.Table.Count(); ++i) data.push_back(Model.Table.Row(i).Data());
        return data;
    }

    std::vector<int> Indents() const {
        std::vector<int> indents;
        for (size_t i = 0; i < Model.Table.Count(); ++i)
            indents.push_back(Model.Table.Row(i).Indent);
        return indents;
    }

    std::vector<size_t> SelectedRows() const {
        std::vector<size_t> rows;
        for (size_t i = 0; i < Model.Table.Count(); ++i) {
            if (Model.Table.Row(i).Selected()) rows.push_back(i);
        }
        return rows;
    }

    size_t RowOf(const void* data) const {
        const ptrdiff_t row = Model.Table.IndexOf(data);
        // An item without a row fails the test here; its index of -1 would otherwise turn into a
        // huge row number.
        EXPECT_GE(row, 0);
        return static_cast<size_t>(row);
    }

    // It works on the same model and project as the ring, so a test can rebuild at once without a
    // queued entry.
    TObjectTableRefresh Refresh{Model, Project};
};

using Objects = std::vector<std::shared_ptr<TTreeNodeData>>;

// Returns plain addresses in list order, so a comparison checks both who is in the list and in
// which order.
std::vector<const TTreeNodeData*> Members(const TTreeNodeDataList& list) {
    std::vector<const TTreeNodeData*> members;
    for (const auto& object : list.Snapshot()) members.push_back(object.get());
    return members;
}

// ---- Group pass -------------------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, UnknownCommunicatorObjectsGetTheirGroupAtTheNextRebuild) {
    const auto first = AddObject("Объект 1", kUnknownPath);
    ViewList(vsUnknown)->Add(first);
    // Creating the object asked for a rebuild; the ring runs it.
    Ring->Run();

    ASSERT_EQ(Top()->Children().size(), 1u);
    TTreeNode* unknown = Child(Top(), "Неизвестные подключения");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Parent(), Top());
    // An object points to the list of its group's node, so equal lists mean the same group.
    EXPECT_EQ(first->List(), unknown->List());
    EXPECT_EQ(unknown->List()->Node(), unknown);
    EXPECT_EQ(first->Path(), kUnknownPath);

    const auto second = AddObject("Объект 2", kUnknownPath);
    ViewList(vsUnknown)->Add(second);
    Ring->Run();

    // The second object finds the node made for the first by its caption, and no twin is created.
    ASSERT_EQ(Top()->Children().size(), 1u);
    EXPECT_EQ(second->List(), unknown->List());
    EXPECT_EQ(Members(*unknown->List()),
              (std::vector<const TTreeNodeData*>{first.get(), second.get()}));
    // Moving out of the all-objects list into the group leaves the object where it was
    // everywhere else: still one of all objects and still unknown.
    EXPECT_EQ(AllObjects()->Count(), 2);
    EXPECT_TRUE(first->MarkAsUnknown());
    EXPECT_TRUE(second->MarkAsUnknown());
}

TEST_F(ObjectTableRefreshTest, PathsMakeNestedNodesMatchedByExactCaption) {
    const auto deep = AddObject("d", "\\\\Район\\Подстанция 1\\");
    const auto shallow = AddObject("s", "\\\\Район\\");
    const auto other = AddObject("o", "\\\\район\\");
    // Empty parts of a path are dropped.
    const auto doubled = AddObject("x", "\\\\Район\\\\Подстанция 1\\");
    const auto atTop = AddObject("t", "\\\\");
    Refresh.Rebuild({});

    EXPECT_EQ(ChildCaptions(Top()), (std::vector<std::string>{"Район", "район"}));
    TTreeNode* district = Child(Top(), "Район");
    ASSERT_NE(district, nullptr);
    EXPECT_EQ(ChildCaptions(district), (std::vector<std::string>{"Подстанция 1"}));
    TTreeNode* substation = Child(district, "Подстанция 1");
    ASSERT_NE(substation, nullptr);
    EXPECT_TRUE(substation->Children().empty());

    EXPECT_EQ(deep->List(), substation->List());
    EXPECT_EQ(doubled->List(), substation->List());
    EXPECT_EQ(shallow->List(), district->List());
    EXPECT_EQ(other->List(), Child(Top(), "район")->List());
    EXPECT_EQ(atTop->List(), Top()->List());

    EXPECT_EQ(Top()->GroupPath(), "\\\\\\");
    EXPECT_EQ(district->GroupPath(), "\\\\Район\\");
    EXPECT_EQ(substation->GroupPath(), "\\\\Район\\Подстанция 1\\");

    // The next rebuild writes each object's path in the group path form of its node.
    Refresh.Rebuild({});
    EXPECT_EQ(doubled->Path(), "\\\\Район\\Подстанция 1\\");
    EXPECT_EQ(atTop->Path(), "\\\\\\");
    EXPECT_EQ(deep->Path(), "\\\\Район\\Подстанция 1\\");
}

// A path of a record from elsewhere may nest groups far deeper than anyone builds them: the tree
// takes them and lets them go without a call deeper for each level.
TEST_F(ObjectTableRefreshTest, APathOfHundredsOfThousandsOfGroupsComesAndGoes) {
    constexpr int kDepth = 400000;  // as deep as a line of 1 MiB goes
    std::string path = "\\\\";
    for (int level = 0; level < kDepth; ++level) path += "g\\";
    const auto object = AddObject("глубоко", path);
    Refresh.Rebuild({});
    int depth = 0;
    for (const TTreeNode* node = Top(); !node->Children().empty(); node = node->Children()[0].get())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    ASSERT_NE(object->List(), Top()->List());
    EXPECT_EQ(object->List()->Node()->GroupPath(), path);
    Model.Tree.Clear();
    EXPECT_EQ(Model.Tree.Top(), nullptr);
    EXPECT_EQ(AllObjects()->Count(), 0) << "the object went with its group";
}

TEST_F(ObjectTableRefreshTest, RenamedGroupNodeRewritesThePathsOfItsObjects) {
    const auto a = AddObject("a", "\\\\Старое\\");
    const auto b = AddObject("b", "\\\\Старое\\Внутри\\");
    const auto c = AddObject("c", "\\\\Старое\\");
    const auto d = AddObject("d", "\\\\Другое\\");
    Refresh.Rebuild({});

    // Only the node is renamed. From here on the objects' paths come from their nodes, and not the
    // other way round.
    Child(Top(), "Старое")->SetText("Новое");
    Refresh.Rebuild({});

    EXPECT_EQ(a->Path(), "\\\\Новое\\");
    // This object sits one level deeper. Its path is built from the whole chain of nodes, so
    // renaming the parent changes it too.
    EXPECT_EQ(b->Path(), "\\\\Новое\\Внутри\\");
    EXPECT_EQ(c->Path(), "\\\\Новое\\");
    EXPECT_EQ(d->Path(), "\\\\Другое\\");
    // The objects stay in their nodes; no node is made for the old caption.
    EXPECT_EQ(ChildCaptions(Top()), (std::vector<std::string>{"Новое", "Другое"}));
    EXPECT_EQ(a->List(), Child(Top(), "Новое")->List());
}

// The group pass remembers what it found; a later change of a node's caption or of an object's
// path must still be seen however many passes came before.
TEST_F(ObjectTableRefreshTest, PathsFollowTheirNodesAtEveryLaterPass) {
    const auto a = AddObject("a", "\\\\Старое\\");
    const auto b = AddObject("b", "\\\\Старое\\Внутри\\");
    const auto c = AddObject("c", "\\\\Другое\\");
    // Several passes without any change let whatever the pass remembers settle before the rename.
    for (int pass = 0; pass < 3; ++pass) Refresh.Rebuild({});

    Child(Top(), "Старое")->SetText("Новое");
    Refresh.Rebuild({});
    EXPECT_EQ(a->Path(), "\\\\Новое\\");
    EXPECT_EQ(b->Path(), "\\\\Новое\\Внутри\\");
    EXPECT_EQ(c->Path(), "\\\\Другое\\");

    Refresh.Rebuild({});
    // The path of an object already in a node does not move it; the next pass overwrites the new
    // path with that of its node.
    c->SetPath("\\\\Новое\\");
    Refresh.Rebuild({});
    EXPECT_EQ(c->Path(), "\\\\Другое\\") << "the object stays in its node, which names its path";
    EXPECT_EQ(c->List(), Child(Top(), "Другое")->List());
}

TEST_F(ObjectTableRefreshTest, AddedNodesAreSortedAlphabeticallyWhenSortDataIsSet) {
    struct TCase {
        bool SortData;
        std::vector<std::string> Groups;  // in the order the objects are created
        std::vector<std::string> Expected;
    };
    // Without SortData the nodes keep the order of creation. Sorting ignores case: by character
    // codes "GROUP3" would come before "Group1", and "север" after "Юг".
    const std::vector<TCase> cases{
        {false, {"b", "A", "c"}, {"b", "A", "c"}},
        {true, {"b", "A", "c"}, {"A", "b", "c"}},
        {true, {"Юг", "север", "Восток"}, {"Восток", "север", "Юг"}},
        {true, {"group2", "Group1", "GROUP3"}, {"Group1", "group2", "GROUP3"}},
    };
    for (const TCase& c : cases) {
        // Each case starts from a new top node, so no groups are left over from the case before.
        Model.Tree.AddTop("demo.csr");
        Project.SortData = c.SortData;
        for (const std::string& group : c.Groups) AddObject("o", "\\\\" + group + "\\");
        Refresh.Rebuild({});
        EXPECT_EQ(ChildCaptions(Top()), c.Expected) << c.Groups.front() << " " << c.SortData;
        // Objects still registered would bring their groups back in the next case.
        for (const auto& object : AllObjects()->Snapshot()) object->Destroy();
    }
}

// ---- Filtered views --------------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, FilteredViewShowsEachGroupOnceFollowedByItsMembers) {
    struct TCase {
        const char* Name;
        TXViewStyle Style;
        bool SortData;
        std::vector<std::string> ListOrder;  // the members of the view list, by name
        std::vector<std::string> Captions;
    };
    const std::vector<TCase> cases{
        {"all objects",
         vsTotal,
         false,
         {},
         {"\\\\A\\", "A1", "A2", "\\\\B\\", "B1", "\\\\A\\S\\", "S1"}},
        {"unknown", vsUnknown, false, {"B1", "A2", "A1"}, {"\\\\B\\", "B1", "\\\\A\\", "A2", "A1"}},
        {"unknown sorted",
         vsUnknown,
         true,
         {"B1", "A2", "S1", "A1"},
         {"\\\\A\\", "A1", "A2", "\\\\A\\S\\", "S1", "\\\\B\\", "B1"}},
        {"only one group", vsBgColor, false, {"B1"}, {"\\\\B\\", "B1"}},
        {"empty list", vsExternalActive, false, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Model.Tree.AddTop("demo.csr");
        Model.Table.Truncate(0);
        Project.SortData = c.SortData;
        // All objects in the order A1, B1, A2, S1.
        const Objects objects{AddObject("A1", "\\\\A\\"), AddObject("B1", "\\\\B\\"),
                              AddObject("A2", "\\\\A\\"), AddObject("S1", "\\\\A\\S\\")};
        for (const std::string& name : c.ListOrder) {
            for (const auto& object : objects) {
                if (object->Name() == name) ViewList(c.Style)->Add(object);
            }
        }
        SetXViewStyle(c.Style);
        Refresh.Rebuild({});

        EXPECT_EQ(Captions(), c.Captions);
        std::vector<int> kinds;
        std::vector<int> indents;
        int groups = 0;
        for (const std::string& caption : c.Captions) {
            const bool group = caption.starts_with("\\");
            groups += group;
            kinds.push_back(group ? rkGroup : rkObject);
            indents.push_back(group ? 0 : 1);
        }
        EXPECT_EQ(Kinds(), kinds);
        EXPECT_EQ(Indents(), indents);
        const int shown = static_cast<int>(c.Captions.size()) - groups;
        EXPECT_EQ(Model.Table.ColumnCaption(),
                  "Название (" + std::to_string(groups) + " / " + std::to_string(shown) + " / 0)");
        for (size_t i = 0; i < Model.Table.Count(); ++i) {
            const TTableRow& row = Model.Table.Row(i);
            if (row.Kind == rkGroup) {
                EXPECT_EQ(row.ImageIndex, kNoImage) << i;
                EXPECT_TRUE(row.SubItems.empty()) << i;
                ASSERT_NE(row.Node(), nullptr);
                EXPECT_EQ(row.Node()->GroupPath(), row.Caption);
            } else {
                ASSERT_NE(row.Object(), nullptr);
                EXPECT_EQ(row.Object()->Name(), row.Caption);
            }
        }

        for (const auto& object : objects) object->Destroy();
        SetXViewStyle(vsSelected);
    }
}

TEST_F(ObjectTableRefreshTest, FilteredViewCountsObjectsWithSomethingOnTheirExternalStream) {
    const auto a1 = AddObject("A1", "\\\\A\\");
    const auto a2 = AddObject("A2", "\\\\A\\");
    const auto b1 = AddObject("B1", "\\\\B\\");
    a1->Extern().StoreIOStream(Connection(5001));
    // A modem that is not connected still counts, because the figure asks whether something is
    // attached.
    b1->Extern().StoreIOStream(Modem(3, false));
    a2->Intern().StoreIOStream(Connection(4001));
    SetXViewStyle(vsTotal);
    Refresh.Rebuild({});
    // Groups A and B, three objects, and the two with an external stream; A2 has only an internal
    // one.
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (2 / 3 / 2)");
}

// ---- Tree view ------------------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, TreeViewShowsParentChildGroupsAndTheSelectedGroupsObjects) {
    const auto inChild = AddObject("в подгруппе", "\\\\Город\\Север\\");
    const auto o1 = AddObject("o1", "\\\\Город\\");
    const auto o2 = AddObject("o2", "\\\\Город\\");
    const auto o3 = AddObject("o3", "\\\\Город\\");
    // This first rebuild makes the nodes, which have to exist before one can be selected.
    Refresh.Rebuild({});
    TTreeNode* city = Child(Top(), "Город");
    ASSERT_NE(city, nullptr);
    TTreeNode* north = Child(city, "Север");
    // This group has no objects, and the tree view must still give it a row.
    TTreeNode* south = Model.Tree.AddChild(city, "Юг");

    // Something attached to the external stream counts, connected or not; the internal stream
    // does not count.
    o1->Extern().StoreIOStream(Connection(5001));
    o2->Extern().StoreIOStream(Connection(5002, false));
    o3->Intern().StoreIOStream(Connection(4003));

    Model.Tree.Select(city);
    Refresh.Rebuild({});

    EXPECT_EQ(Captions(), (std::vector<std::string>{"[..]", "Север", "Юг", "o1", "o2", "o3"}));
    EXPECT_EQ(Kinds(),
              (std::vector<int>{rkParent, rkGroup, rkGroup, rkObject, rkObject, rkObject}));
    // The data of the parent row is the parent node itself, here the top.
    EXPECT_EQ(Data(),
              (std::vector<const void*>{Top(), north, south, o1.get(), o2.get(), o3.get()}));
    EXPECT_EQ(Indents(), (std::vector<int>(6, 0)));
    // The parent row is not counted as a group, so there are two groups and not three.
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (2 / 3 / 2)");
    // The view shows the selected group's own objects; those of its subgroups stay out.
    EXPECT_EQ(Model.Table.IndexOf(inChild.get()), -1);
}

TEST_F(ObjectTableRefreshTest, TreeViewOfTheTopHasNoParentRowAndNoSelectionShowsNothing) {
    Project.SortData = true;
    const auto b = AddObject("b");
    const auto a = AddObject("A");
    const auto c = AddObject("c");
    AddObject("g", "\\\\Группа\\");
    // The top node has no parent, so the rows start with its groups and there is no "[..]" row.
    Refresh.Rebuild({});
    // With SortData the group's objects come by name.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "A", "b", "c"}));
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (1 / 3 / 0)");

    // With no node selected the tree view has nothing to show, and the counts in the heading go
    // back to zero.
    Model.Tree.Select(nullptr);
    Refresh.Rebuild({});
    EXPECT_EQ(Model.Table.Count(), 0u);
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (0 / 0 / 0)");
}

// ---- Rows kept in place and the selection ----------------------------------------------------

TEST_F(ObjectTableRefreshTest, RowsLeftOverAtTheEndAreDeleted) {
    Objects objects;
    for (int i = 1; i <= 5; ++i)
        objects.push_back(AddObject(std::string("o").append(std::to_string(i))));
    Refresh.Rebuild({});
    ASSERT_EQ(Model.Table.Count(), 5u);
    // The selection and the focus are put on a row that is about to disappear.
    Model.Table.SetSelected(4, true);
    Model.Table.SetFocusedRow(4);
    const auto first = Model.Table.Row(0).Object();

    size_t notices = 0;
    TTableChange change;
    Model.Table.SetObserver([&](const TTableChange& c) {
        ++notices;
        change = c;
    });
    objects[3]->Destroy();
    objects[4]->Destroy();
    Refresh.Rebuild({});

    EXPECT_EQ(Captions(), (std::vector<std::string>{"o1", "o2", "o3"}));
    // The rows that remain are kept and still refer to the same objects.
    EXPECT_EQ(Model.Table.Row(0).Object(), first);
    EXPECT_EQ(Model.Table.IndexOf(objects[3].get()), -1);
    EXPECT_EQ(Model.Table.IndexOf(objects[4].get()), -1);
    EXPECT_EQ(Model.Table.SelectedCount(), 0u);
    // The focus does not jump to a neighbouring row when its own row goes.
    EXPECT_EQ(Model.Table.FocusedRow(), -1);
    // Both deleted rows are reported in one notice, which carries the count from before the
    // change.
    EXPECT_EQ(notices, 1u);
    EXPECT_EQ(change.OldCount, 5u);
}

TEST_F(ObjectTableRefreshTest, SelectionIsKeptByDataAndObjectsAreFocusedAsSelected) {
    const auto o1 = AddObject("o1");
    const auto o2 = AddObject("o2");
    const auto o3 = AddObject("o3");
    AddObject("x", "\\\\X\\");
    Refresh.Rebuild({});
    TTreeNode* x = Child(Top(), "X");
    ASSERT_EQ(Captions(), (std::vector<std::string>{"X", "o1", "o2", "o3"}));
    // Selected before: o1 and o3, the focus on o3.
    Model.Table.SetSelected(RowOf(o1.get()), true);
    Model.Table.SetSelected(RowOf(o3.get()), true);
    Model.Table.SetFocusedRow(static_cast<ptrdiff_t>(RowOf(o3.get())));

    // A new group row comes before the objects, so their rows move one down.
    Model.Tree.AddChild(Top(), "W");
    // The selection passed in replaces the one the table had: o1 and o3 lose theirs, while X and
    // o2 gain it.
    Refresh.Rebuild({x, o2.get()});

    ASSERT_EQ(Captions(), (std::vector<std::string>{"X", "W", "o1", "o2", "o3"}));
    // X is at row 0. Row 3 is o2, which the new group row has moved down from row 2.
    EXPECT_EQ(SelectedRows(), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(Model.Table.SelectedCount(), 2u);
    // Both X and o2 are selected, but the focus goes to the object and not to the group.
    EXPECT_EQ(Model.Table.FocusedRow(), 3);
    EXPECT_EQ(Model.Table.IndexOf(o2.get()), 3);
}

TEST_F(ObjectTableRefreshTest, PreviousSelectedGroupIsSelectedOnlyWhenNothingElseIs) {
    struct TCase {
        const char* Name;
        TXViewStyle Style;
        bool InSelection;        // the previous group is in S
        bool ParentInSelection;  // the parent row is in S
        bool Expected;
    };
    // The group in PreviousSelectedNode is selected only in the tree view, and only if no row is
    // selected yet. The parent row comes first in the table, so when it is in the selection the
    // previous group stays unselected. A group that is itself in the given selection is selected
    // in either view.
    const std::vector<TCase> cases{
        {"nothing selected", vsSelected, false, false, true},
        {"in the selection", vsSelected, true, false, true},
        {"parent row selected first", vsSelected, false, true, false},
        {"filtered view", vsTotal, false, false, false},
        {"filtered view, in the selection", vsTotal, true, false, true},
    };
    // The object gives the group "Север" a row in the total view, where a group appears because of
    // its members.
    const auto object = AddObject("o", "\\\\Город\\Север\\");
    AddObject("p", "\\\\Город\\");
    Refresh.Rebuild({});
    TTreeNode* city = Child(Top(), "Город");
    ASSERT_NE(city, nullptr);
    TTreeNode* north = Child(city, "Север");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Dropping the rows also drops the selection of the previous case, which would otherwise
        // count as something selected.
        Model.Table.Truncate(0);
        Model.Tree.Select(city);
        Model.PreviousSelectedNode = north;
        SetXViewStyle(c.Style);
        TSelection selection;
        if (c.InSelection) selection.insert(north);
        // The top node is the data of the "[..]" row while "Город" is selected, so this selects
        // the parent row.
        if (c.ParentInSelection) selection.insert(Top());
        Refresh.Rebuild(selection);
        const ptrdiff_t row = Model.Table.IndexOf(north);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Model.Table.Row(static_cast<size_t>(row)).Selected(), c.Expected);
        EXPECT_EQ(Model.Table.Row(static_cast<size_t>(row)).Kind, rkGroup);
    }
    SetXViewStyle(vsSelected);
}

TEST_F(ObjectTableRefreshTest, FocusedRowIsSelectedWhenTheTableHasTheFocusAndNoSelection) {
    struct TCase {
        TFocusedControl Focus;
        bool Expected;
    };
    const std::vector<TCase> cases{
        {TFocusedControl::ObjectTable, true},
        {TFocusedControl::GroupTree, false},
    };
    AddObject("o");
    AddObject("g", "\\\\Группа\\");
    Refresh.Rebuild({});
    for (const TCase& c : cases) {
        // The row loses its selection but gets the focus, which is the state the rebuild may turn
        // into a selection.
        Model.Table.SetSelected(0, false);
        Model.Table.SetFocusedRow(0);  // the group row
        Model.Focus = c.Focus;
        Refresh.Rebuild({});
        EXPECT_EQ(Model.Table.Row(0).Selected(), c.Expected) << static_cast<int>(c.Focus);
        EXPECT_EQ(Model.Table.SelectedCount(), c.Expected ? 1u : 0u);
    }
}

// ---- Object rows -----------------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, ObjectRowShowsTheObjectsFieldsWhileTheWindowIsVisible) {
    const auto object = AddObject("Счётчик 1");
    object->ID().SetID("12345678");
    object->SetPort(4001);
    object->PhoneBook().SetPhone1("8-900-000-00-00");
    // Each comma-separated part is followed by a space in the column, so the text ends in one:
    // "первая вторая ".
    object->SetCommaText("первая,вторая");
    object->IOState().SetLeftIcon(5);
    object->IOState().SetRightIcon(6);
    Refresh.Rebuild({});

    ASSERT_EQ(Model.Table.Count(), 1u);
    const TTableRow& row = Model.Table.Row(0);
    EXPECT_EQ(row.Kind, rkObject);
    EXPECT_EQ(row.Caption, "Счётчик 1");
    // The order is identifier, internal port, external port, two phones and comment. Values that
    // are not set show as "---".
    EXPECT_EQ(row.SubItems, (std::vector<std::string>{"12345678", "4001", "---", "---",
                                                      "8-900-000-00-00", "первая вторая "}));
    // The server is stopped: the idle image.
    EXPECT_EQ(row.ImageIndex, 0);
    EXPECT_EQ(row.ImageIndex, object->ConnectionImageIndex());
    EXPECT_EQ(row.SubItemImages, (std::array<int, 2>{5, 6}));
    EXPECT_EQ(row.Indent, 0);

    object->ID().SetStrictPort(5001);
    object->PhoneBook().SetPhone0("112");
    object->PhoneBook().SetPhone1("");
    Refresh.Rebuild({});
    // A bound port is shown even though nothing is attached to the external side.
    EXPECT_EQ(Model.Table.Row(0).SubItems[ocExternPort], "5001");
    EXPECT_EQ(Model.Table.Row(0).SubItems[ocPhone0], "112");
    // An emptied phone goes back to dashes; the old number must not stay in the reused row.
    EXPECT_EQ(Model.Table.Row(0).SubItems[ocPhone1], "---");
}

// A rebuild writes the rows in place: the row of a changed object is rewritten although it
// stays where it was, and only that row goes into the change notice.
TEST_F(ObjectTableRefreshTest, RebuildRewritesAndReportsOnlyTheRowsOfChangedObjects) {
    struct TCase {
        const char* Name;
        std::function<void(TTreeNodeData&)> Change;
        std::function<bool(const TTableRow&)> Shows;
    };
    // The returned check keeps its own copies of the column and the text, because it is called
    // long after this function has returned.
    const auto cell = [](TObjectColumn column, std::string text) {
        return [column, text](const TTableRow& row) {
            return row.SubItems[static_cast<size_t>(column)] == text;
        };
    };
    // Each entry changes one thing by a different route, and each route has to make the row be
    // rewritten. Two set several fields from one text: "5001,778" puts 778 into the identifier,
    // and "103,104,1" puts 104 into the second phone.
    const std::vector<TCase> cases{
        {"name", [](TTreeNodeData& o) { o.SetName("новое"); },
         [](const TTableRow& row) { return row.Caption == "новое"; }},
        {"identifier", [](TTreeNodeData& o) { o.ID().SetID("777"); }, cell(ocID, "777")},
        {"identification text", [](TTreeNodeData& o) { o.ID().SetAsString("5001,778"); },
         cell(ocID, "778")},
        {"port", [](TTreeNodeData& o) { o.SetPort(4002); }, cell(ocInternPort, "4002")},
        {"bound port", [](TTreeNodeData& o) { o.ID().SetStrictPort(5002); },
         cell(ocExternPort, "5002")},
        {"first phone", [](TTreeNodeData& o) { o.PhoneBook().SetPhone0("101"); },
         cell(ocPhone0, "101")},
        {"second phone", [](TTreeNodeData& o) { o.PhoneBook().SetPhone1("102"); },
         cell(ocPhone1, "102")},
        {"phone book text", [](TTreeNodeData& o) { o.PhoneBook().SetAsString("103,104,1"); },
         cell(ocPhone1, "104")},
        {"comment", [](TTreeNodeData& o) { o.SetCommaText("одна,две"); },
         cell(ocComment, "одна две ")},
        {"cleared", [](TTreeNodeData& o) { o.Clear(); },
         [](const TTableRow& row) { return row.Caption == TTreeNodeData::kNoName; }},
        {"colour", [](TTreeNodeData& o) { o.SetBrushingColor(0x00FFFF); },
         [](const TTableRow& row) { return row.Colour == 0x00FFFF; }},
    };
    for (const TCase& c : cases) {
        // The changed object stands between two others, so a notice covering too many rows would
        // be caught on either side.
        const auto before = AddObject("до");
        const auto changed = AddObject("объект");
        const auto after = AddObject("после");
        for (const auto& object : {before, changed, after}) {
            object->SetPort(4001);
            object->ID().SetID("12345678");
        }
        Refresh.Rebuild({});
        const size_t row = RowOf(changed.get());
        std::vector<TTableChange> notices;
        Model.Table.SetObserver([&](const TTableChange& change) { notices.push_back(change); });
        // A rebuild with no change in between must not report anything; this also shows that the
        // first rebuild left no work behind.
        Refresh.Rebuild({});
        EXPECT_TRUE(notices.empty()) << c.Name << ": nothing changed, nothing to tell";

        c.Change(*changed);
        Refresh.Rebuild({});
        EXPECT_EQ(RowOf(changed.get()), row) << c.Name;
        EXPECT_TRUE(c.Shows(Model.Table.Row(row))) << c.Name;
        ASSERT_EQ(notices.size(), 1u) << c.Name;
        // The range leaves out its end: the changed object is at row 1, so the notice holds {1,
        // 2}.
        EXPECT_EQ(notices[0].Rows, (std::vector<TRowRange>{{row, row + 1}})) << c.Name;
        EXPECT_EQ(notices[0].OldCount, 3u) << c.Name;
        // The observer refers to the vector of this pass, so it is removed before that vector
        // goes.
        Model.Table.SetObserver({});
        for (const auto& object : {before, changed, after}) object->Destroy();
    }
}

// A row's texts are those of the object it shows, also when another object takes the row.
TEST_F(ObjectTableRefreshTest, RowTakenOverByAnotherObjectShowsThatObject) {
    const auto first = AddObject("первый");
    const auto second = AddObject("второй");
    first->SetCommaText("у первого");
    second->SetCommaText("у второго");
    // If two objects could have the same revision, a row that compared only that number could keep
    // the texts of the object it showed before.
    EXPECT_NE(first->Revision(), second->Revision()) << "no two objects share a revision";
    Refresh.Rebuild({});
    ASSERT_EQ(Captions(), (std::vector<std::string>{"первый", "второй"}));

    // The second object moves up into row 0, which held the first one's texts until now.
    first->Destroy();
    Refresh.Rebuild({});
    EXPECT_EQ(Captions(), (std::vector<std::string>{"второй"}));
    EXPECT_EQ(Model.Table.Row(0).SubItems[ocComment], "у второго ");
}

// With SortData, a renamed or added object takes its place by name at the next rebuild, in the
// all-objects view and in the tree view of its group.
TEST_F(ObjectTableRefreshTest, RenamedObjectOfASortedGroupMovesToItsPlace) {
    Project.SortData = true;
    const std::string path = "\\\\Группа\\";
    const auto b = AddObject("б", path);
    const auto a = AddObject("А", path);
    const auto c = AddObject("в", path);
    for (const TXViewStyle style : {vsTotal, vsSelected}) {
        SetXViewStyle(style);
        // The rebuild has to come before the selection, since the first one creates the group's
        // node.
        Refresh.Rebuild({});
        Model.Tree.Select(Child(Top(), "Группа"));
        // The first pass of the loop leaves other names behind, so both are set back before the
        // second.
        a->SetName("А");
        b->SetName("б");
        Refresh.Rebuild({});
        // The total view starts with the group's path, the tree view with the parent row.
        const std::string head = style == vsTotal ? path : "[..]";
        ASSERT_EQ(Captions(), (std::vector<std::string>{head, "А", "б", "в"})) << int{style};

        // The first object becomes the last: "А" turns into "г" and goes behind "в".
        a->SetName("г");
        Refresh.Rebuild({});
        EXPECT_EQ(Captions(), (std::vector<std::string>{head, "б", "в", "г"})) << int{style};

        // The capital "Я" sorts after the small "г", although its character code is lower.
        b->SetName("Я");
        Refresh.Rebuild({});
        EXPECT_EQ(Captions(), (std::vector<std::string>{head, "в", "г", "Я"})) << int{style};
    }
    // "Ё" has a lower character code than "А", and yet it takes its place after "г" and before
    // "Я".
    const auto added = AddObject("Ё", path);
    Refresh.Rebuild({});
    EXPECT_EQ(Captions(), (std::vector<std::string>{"[..]", "в", "г", "Ё", "Я"}));
}

TEST_F(ObjectTableRefreshTest, ExternalPortColumnFollowsTheBindingAndTheAttachedEndpoint) {
    struct TCase {
        const char* Name;
        uint16_t StrictPort;
        std::shared_ptr<TPortEndpoint> Attached;
        std::shared_ptr<TPortEndpoint> Pushed;
        std::string Expected;
    };
    // A bound port hides the port of an ordinary connection: 5001 is shown, not 6001. A connected
    // modem line goes before the binding, so the bound object on COM4 shows COM4. With a second
    // connection parked behind the modem both are shown, as in COM3\6002. An endpoint that is not
    // connected counts as none.
    const std::vector<TCase> cases{
        {"nothing", 0, nullptr, nullptr, "---"},
        {"bound, nothing attached", 5001, nullptr, nullptr, "5001"},
        {"connection", 0, Connection(6001), nullptr, "6001"},
        {"connection to a bound object", 5001, Connection(6001), nullptr, "5001"},
        {"connection gone", 0, Connection(6001, false), nullptr, "---"},
        {"modem line", 0, Modem(3), nullptr, "COM3"},
        {"modem line with a parked connection", 0, Modem(3), Connection(6002), "COM3\\6002"},
        {"bound object on a modem line", 5001, Modem(4), nullptr, "COM4"},
        {"modem not connected", 0, Modem(3, false), nullptr, "---"},
    };
    for (const TCase& c : cases) {
        const auto object = AddObject(c.Name);
        object->ID().SetStrictPort(c.StrictPort);
        if (c.Attached) object->Extern().StoreIOStream(c.Attached);
        if (c.Pushed) object->Extern().Pushed()->StoreIOStream(c.Pushed);
        // The text function is checked by itself first and then through the table, so a failure
        // shows which of them is wrong.
        EXPECT_EQ(ExternPortText(*object), c.Expected) << c.Name;
        Refresh.Rebuild({});
        EXPECT_EQ(Model.Table.Row(RowOf(object.get())).SubItems[ocExternPort], c.Expected)
            << c.Name;
        object->Destroy();
    }
}

TEST_F(ObjectTableRefreshTest, HiddenWindowKeepsKindsDataAndSelectionButNoTexts) {
    const auto o1 = AddObject("o1");
    const auto o2 = AddObject("o2");
    AddObject("g", "\\\\Группа\\");
    Model.Visible = false;
    // The object is passed in although the window is hidden, because the selection has to be right
    // when it is shown again.
    Refresh.Rebuild({o2.get()});

    EXPECT_EQ(Kinds(), (std::vector<int>{rkGroup, rkObject, rkObject}));
    EXPECT_EQ(Data(), (std::vector<const void*>{Child(Top(), "Группа"), o1.get(), o2.get()}));
    EXPECT_EQ(SelectedRows(), (std::vector<size_t>{2}));
    EXPECT_EQ(Model.Table.FocusedRow(), 2);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"", "", ""}));
    // The object row already has its six columns, all of them empty.
    EXPECT_EQ(Model.Table.Row(1).SubItems, (std::vector<std::string>(6)));
    // The heading is kept up to date while the window is hidden, unlike the rows' texts.
    EXPECT_EQ(Model.Table.ColumnCaption(), "Название (1 / 2 / 0)");

    Model.Visible = true;
    // The objects have not changed since the last rebuild, and their texts must be filled in all
    // the same.
    Refresh.Rebuild({});
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "o1", "o2"}));

    o1->SetName("переименован");
    Model.Visible = false;
    Refresh.Rebuild({o1.get()});
    // The rename stays out of the row while the window is hidden: the old text is left as it was,
    // and neither cleared nor rewritten.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "o1", "o2"}));
    // The selection does move to the first object in that same rebuild.
    EXPECT_EQ(SelectedRows(), (std::vector<size_t>{1}));
}

TEST_F(ObjectTableRefreshTest, ReusedRowsTakeTheShapeOfTheirNewKind) {
    AddObject("o1");
    AddObject("o2");
    AddObject("g", "\\\\Группа\\");
    Refresh.Rebuild({});
    TTreeNode* group = Child(Top(), "Группа");
    ASSERT_NE(group, nullptr);
    // The group's row was first; now two groups come first and the object rows move down.
    Model.Tree.AddChild(Top(), "Вторая");
    Model.Tree.AddChild(Top(), "Третья");
    Refresh.Rebuild({});
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Группа", "Вторая", "Третья", "o1", "o2"}));
    // Rows 1 and 2 showed o1 and o2 before. Nothing of an object may remain in them: no columns,
    // images or object pointer.
    for (size_t i = 1; i < 3; ++i) {
        const TTableRow& row = Model.Table.Row(i);
        EXPECT_EQ(row.Kind, rkGroup);
        EXPECT_TRUE(row.SubItems.empty()) << i;
        EXPECT_EQ(row.SubItemImages, (std::array<int, 2>{kNoImage, kNoImage})) << i;
        EXPECT_EQ(row.ImageIndex, kNoImage) << i;
        EXPECT_EQ(row.Object(), nullptr) << i;
    }
    // Into the group: the parent row and its object take the first two group rows.
    Model.Tree.Select(group);
    Refresh.Rebuild({});
    ASSERT_EQ(Captions(), (std::vector<std::string>{"[..]", "g"}));
    EXPECT_EQ(Kinds(), (std::vector<int>{rkParent, rkObject}));
    // The parent row has no columns, like a group row.
    EXPECT_TRUE(Model.Table.Row(0).SubItems.empty());
    EXPECT_EQ(Model.Table.Row(1).SubItems.size(), 6u);
    // A row refers either to a node or to an object; this one was a group row and has to give up
    // its node.
    EXPECT_EQ(Model.Table.Row(1).Node(), nullptr);
    EXPECT_EQ(Model.Table.Row(1).Indent, 0);
}

// ---- Row refresh -----------------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, RowRefreshRewritesOnlyAShownObjectsRowAndKeepsTheSelection) {
    const auto shown = AddObject("shown");
    const auto other = AddObject("other");
    const auto hidden = AddObject("hidden", "\\\\Группа\\");
    Refresh.Rebuild({});
    ASSERT_EQ(Captions(), (std::vector<std::string>{"Группа", "shown", "other"}));
    const size_t shownRow = RowOf(shown.get());
    const size_t otherRow = RowOf(other.get());
    Model.Table.SetSelected(shownRow, true);
    // The selection and the focus are on different rows, so a refresh that moved either one would
    // be noticed.
    Model.Table.SetFocusedRow(static_cast<ptrdiff_t>(otherRow));

    size_t notices = 0;
    Model.Table.SetObserver([&](const TTableChange&) { ++notices; });
    hidden->SetName("changed");
    // The object lies in a group whose contents are not shown, so there is no row to rewrite and
    // no notice.
    Refresh.RefreshRow(*hidden);
    EXPECT_EQ(notices, 0u);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "shown", "other"}));

    shown->SetName("новое имя");
    shown->PhoneBook().SetPhone0("555");
    // This rename is not followed by a refresh of its own, and its row must keep the old text
    // until one comes.
    other->SetName("не обновлялся");
    Refresh.RefreshRow(*shown);
    EXPECT_EQ(notices, 1u);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "новое имя", "other"}));
    EXPECT_EQ(Model.Table.Row(shownRow).SubItems[ocPhone0], "555");
    EXPECT_EQ(SelectedRows(), (std::vector<size_t>{shownRow}));
    EXPECT_EQ(Model.Table.FocusedRow(), static_cast<ptrdiff_t>(otherRow));

    // The refreshed row has the focus but is not selected, and it must not become selected.
    Refresh.RefreshRow(*other);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Группа", "новое имя", "не обновлялся"}));
    EXPECT_EQ(SelectedRows(), (std::vector<size_t>{shownRow}));
    EXPECT_EQ(Model.Table.FocusedRow(), static_cast<ptrdiff_t>(otherRow));
}

TEST_F(ObjectTableRefreshTest, RowRefreshThroughTheRingFindsTheObjectWhereTheRebuildPutIt) {
    const auto a = AddObject("a");
    const auto b = AddObject("b");
    Ring->Run();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"a", "b"}));
    // a goes away; b's row moves up to the first row.
    a->Destroy();
    Ring->Run();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"b"}));
    b->SetName("b2");
    // The refresh is only queued here. The run must look the row up again: b was at row 1, and the
    // table now has a single row.
    b->Refresh({}, 0);
    Ring->Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"b2"}));
}

// ---- Deleting group nodes --------------------------------------------------------------------

TEST_F(ObjectTableRefreshTest, DeletedGroupNodeTakesItsRowsAndObjectsWithIt) {
    const auto a1 = AddObject("A1", "\\\\A\\");
    const auto a2 = AddObject("A2", "\\\\A\\");
    const auto s1 = AddObject("S1", "\\\\A\\S\\");
    const auto b1 = AddObject("B1", "\\\\B\\");
    SetXViewStyle(vsTotal);
    Ring->Run();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"\\\\A\\", "A1", "A2", "\\\\A\\S\\", "S1",
                                                    "\\\\B\\", "B1"}));
    TTreeNode* a = Child(Top(), "A");
    ASSERT_NE(a, nullptr);
    TTreeNode* s = Child(a, "S");
    // The remembered node is a child of the one to be deleted, so it is gone with it and the
    // reference must be cleared.
    Model.PreviousSelectedNode = s;
    Model.Table.SetFocusedRow(static_cast<ptrdiff_t>(RowOf(b1.get())));
    // The selection and the focus are on an object outside the deleted group and have to survive.
    Model.Table.SetSelected(RowOf(b1.get()), true);

    // The node is deleted directly. The checks up to the next run see the table before any rebuild
    // has put it in order.
    Model.Tree.Delete(a);

    EXPECT_TRUE(a1->Destroyed());
    EXPECT_TRUE(a2->Destroyed());
    // Deleting a node reaches the objects of its subgroups as well.
    EXPECT_TRUE(s1->Destroyed());
    EXPECT_FALSE(b1->Destroyed());
    EXPECT_EQ(Model.PreviousSelectedNode, nullptr);
    EXPECT_EQ(ChildCaptions(Top()), (std::vector<std::string>{"B"}));
    // No row keeps a node that is gone, and the look-ups, selection and focus follow the rows
    // that are left.
    for (size_t i = 0; i < Model.Table.Count(); ++i) {
        const TTableRow& row = Model.Table.Row(i);
        if (row.Kind != rkObject) {
            EXPECT_EQ(row.Node(), Child(Top(), "B")) << i;
        }
        // The rows above may have moved up, so each remaining item must be found at its present
        // index and not at its old one.
        EXPECT_EQ(Model.Table.IndexOf(row.Data()), static_cast<ptrdiff_t>(i)) << i;
    }
    EXPECT_EQ(Model.Table.FocusedRow(), Model.Table.IndexOf(b1.get()));
    EXPECT_EQ(Model.Table.SelectedCount(), 1u);
    EXPECT_TRUE(Model.Table.Row(RowOf(b1.get())).Selected());

    // The objects leaving their lists asked for a rebuild, which drops their rows.
    Ring->Run();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"\\\\B\\", "B1"}));
    EXPECT_EQ(AllObjects()->Count(), 1);
    SetXViewStyle(vsSelected);
}

TEST_F(ObjectTableRefreshTest, DeletingTheSelectedGroupLeavesNoRowsAfterTheNextRun) {
    const auto a1 = AddObject("A1", "\\\\A\\");
    const auto b1 = AddObject("B1", "\\\\A\\B\\");
    Ring->Run();
    TTreeNode* a = Child(Top(), "A");
    ASSERT_NE(a, nullptr);
    // After the deletion this pointer serves only as a key for the look-up and must not be
    // followed.
    const TTreeNode* b = Child(a, "B");
    Model.Tree.Select(a);
    // Selecting a node does not refill the table by itself, so the rebuild is asked for here.
    AddToLogBox("", lbTableCommand);
    Ring->Run();
    ASSERT_EQ(Captions(), (std::vector<std::string>{"[..]", "B", "A1"}));

    Model.Tree.Delete(a);
    // The tree drops its selection together with the node and does not pick another one.
    EXPECT_EQ(Model.Tree.Selected(), nullptr);
    EXPECT_EQ(Model.Table.IndexOf(b), -1);
    Ring->Run();
    // With nothing selected the tree view is empty, so the rebuild removes the remaining rows.
    EXPECT_EQ(Model.Table.Count(), 0u);
    EXPECT_TRUE(a1->Destroyed());
    EXPECT_TRUE(b1->Destroyed());
}

}  // namespace
}  // namespace identsrv
