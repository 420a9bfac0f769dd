// Moving objects and groups by drag and drop without a window: every case of the drop table,
// the first failing row refusing the whole drop, what a drop moves, and the level it needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/model/editing_test_support.h"

namespace identsrv {
namespace {

using test::EditingFixture;

class ObjectDropsTest : public EditingFixture {
  protected:
    TObjectDrops& Drops() { return Editing.Drops(); }

    // A drag of table rows: each an object or a node shown as a row of its kind, all selected.
    uint64_t DragRows(const std::vector<std::pair<TRowKind, const void*>>& rows) {
        Model.Table.Truncate(0);
        for (const auto& [kind, what] : rows) {
            if (kind == rkObject)
                AddRow(kind, nullptr, ObjectOf(what), true);
            else
                AddRow(kind, static_cast<TTreeNode*>(const_cast<void*>(what)), nullptr, true);
        }
        return Drops().StartTableDrag();
    }

    std::shared_ptr<TTreeNodeData> ObjectOf(const void* what) const {
        for (const auto& object : {OTop, OA, OA2, OB}) {
            if (object.get() == what) return object;
        }
        return nullptr;
    }

    TDropTarget RowTarget(TRowKind kind, const void* what) const {
        if (kind == rkObject) return {TDropKind::TableObject, nullptr, ObjectOf(what)};
        auto* node = static_cast<TTreeNode*>(const_cast<void*>(what));
        return {kind == rkGroup ? TDropKind::TableGroup : TDropKind::TableParent, node, nullptr};
    }
};

TEST_F(ObjectDropsTest, EveryCaseOfTheDropTable) {
    struct TCase {
        std::string What;
        TRowKind Dragged;  // rkNone: the tree node
        const void* From;
        TDropTarget On;
        bool Allowed;
    };
    const auto tree = [this](TTreeNode* node) { return Drops().TreeTarget(node); };
    const auto row = [this](TRowKind kind, const void* what) { return RowTarget(kind, what); };
    const std::vector<TCase> cases{
        {"group row on the top node", rkGroup, A1, tree(Top), true},
        {"group row already under the top node", rkGroup, A, tree(Top), false},
        {"object row on the top node", rkObject, OA.get(), tree(Top), true},
        {"object row of the top group on the top node", rkObject, OTop.get(), tree(Top), false},
        {"group row on another node", rkGroup, A, tree(B), true},
        {"group row on its own node", rkGroup, A, tree(A), false},
        {"group row on a node below it", rkGroup, A, tree(A1), false},
        {"object row on another node", rkObject, OA.get(), tree(B), true},
        {"object row on its own group's node", rkObject, OA.get(), tree(A), false},
        {"tree node on another node", rkNone, A1, tree(B), true},
        {"tree node on the top node", rkNone, A1, tree(Top), true},
        {"the top node", rkNone, Top, tree(B), false},
        {"tree node on itself", rkNone, A, tree(A), false},
        {"tree node on its descendant", rkNone, A, tree(A1), false},
        {"group row on another group row", rkGroup, A, row(rkGroup, B), true},
        {"group row on itself", rkGroup, A, row(rkGroup, A), false},
        {"object row on another group row", rkObject, OA.get(), row(rkGroup, B), true},
        {"object row on its group's row", rkObject, OA.get(), row(rkGroup, A), false},
        {"parent row on a group row", rkParent, Top, row(rkGroup, B), false},
        {"group row on an object of another group", rkGroup, A1, row(rkObject, OB.get()), true},
        {"group row on an object of its parent", rkGroup, A1, row(rkObject, OA.get()), false},
        {"object row on an object of another group", rkObject, OA.get(), row(rkObject, OB.get()),
         true},
        {"object row on an object of its group", rkObject, OA.get(), row(rkObject, OA2.get()),
         false},
        {"parent row on an object row", rkParent, Top, row(rkObject, OB.get()), false},
        {"group row on the parent row", rkGroup, A1, row(rkParent, Top), true},
        {"object row on the parent row", rkObject, OA.get(), row(rkParent, Top), true},
        {"parent row on the parent row", rkParent, Top, row(rkParent, Top), false},
        {"tree node on the table", rkNone, A, Drops().TableTarget(99), false},
        {"tree node on a group row", rkNone, A1, row(rkGroup, B), false},
        {"tree node on an object row", rkNone, A1, row(rkObject, OB.get()), false},
    };
    for (const TCase& c : cases) {
        const uint64_t drag =
            c.Dragged == rkNone
                ? Drops().StartTreeDrag(static_cast<TTreeNode*>(const_cast<void*>(c.From)))
                : DragRows({{c.Dragged, c.From}});
        EXPECT_EQ(Drops().CanDrop(drag, c.On), c.Allowed) << c.What;
    }
}

TEST_F(ObjectDropsTest, OneRowThatMayNotGoRefusesTheDropAndNothingMoves) {
    const uint64_t drag = DragRows({{rkObject, OA.get()}, {rkObject, OB.get()}});
    EXPECT_FALSE(Drops().Drop(drag, Drops().TreeTarget(B)));
    EXPECT_EQ(OA->List(), A->List());
    EXPECT_FALSE(Project.ChangeData());
}

TEST_F(ObjectDropsTest, ADropMovesObjectsIntoTheGroupAndGroupsToTheEndOfItsChildren) {
    uint64_t drag = DragRows({{rkObject, OA.get()}, {rkGroup, A1}});
    ASSERT_TRUE(Drops().Drop(drag, RowTarget(rkObject, OB.get())));
    EXPECT_EQ(OA->List(), B->List());
    EXPECT_FALSE(A->List()->Contains(OA.get()));
    EXPECT_EQ(A1->Parent(), B);
    EXPECT_EQ(B->Children().back().get(), A1);
    EXPECT_TRUE(A->Children().empty());
    EXPECT_TRUE(Project.ChangeData());
    // A drag is dropped once.
    EXPECT_FALSE(Drops().Drop(drag, Drops().TreeTarget(Top)));

    drag = Drops().StartTreeDrag(B);
    ASSERT_TRUE(Drops().Drop(drag, Drops().TreeTarget(A)));
    EXPECT_EQ(B->Parent(), A);
    EXPECT_EQ(A1->Parent(), B);
}

TEST_F(ObjectDropsTest, DraggingNeedsTheLevel) {
    NoAdmin();
    EXPECT_FALSE(Drops().CanDrag());
    EXPECT_EQ(DragRows({{rkObject, OA.get()}}), 0u);
    EXPECT_EQ(Drops().StartTreeDrag(A1), 0u);
    EXPECT_FALSE(Drops().CanDrop(0, Drops().TreeTarget(B)));
}

}  // namespace
}  // namespace identsrv
