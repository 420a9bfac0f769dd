#include "console/model/ObjectDrops.h"

#include <array>

#include "console/model/ConsoleViews.h"
#include "project/ProjectFile.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

// When a case allows a drop, in terms of the group G the item would go into.
enum class TAllowed : uint8_t {
    Never,
    Always,
    ParentIsNotG,  // the dragged group is not already a child of G
    NotG,          // the dragged group is not G itself
    NodeMovable,   // the dragged node is not the top node, G neither it nor below it
    NotInG,        // the dragged object is not in G's list
};

// The kinds a case covers, one bit each.
constexpr uint8_t Bit(TDragKind kind) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
}
constexpr uint8_t Bit(TDropKind kind) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
}

struct TDropCase {
    uint8_t From;
    uint8_t On;
    TAllowed Allowed;
};

using D = TDragKind;
using O = TDropKind;
using A = TAllowed;

constexpr uint8_t kTableTargets =
    Bit(O::Table) | Bit(O::TableGroup) | Bit(O::TableObject) | Bit(O::TableParent);

// G is the target node, the node of a group or parent row, or the group of an object row's
// object. A pair that is not here is never allowed.
constexpr std::array<TDropCase, 14> kDropCases{{
    {Bit(D::TableGroup), Bit(O::TreeTop), A::ParentIsNotG},
    {Bit(D::TableObject), Bit(O::TreeTop), A::NotInG},
    {Bit(D::TableGroup), Bit(O::TreeNode), A::NotG},
    {Bit(D::TableObject), Bit(O::TreeNode), A::NotInG},
    {Bit(D::TreeNode), Bit(O::TreeTop) | Bit(O::TreeNode), A::NodeMovable},
    {Bit(D::TableGroup), Bit(O::TableGroup), A::NotG},
    {Bit(D::TableObject), Bit(O::TableGroup), A::NotInG},
    {Bit(D::TableParent), Bit(O::TableGroup), A::Never},
    {Bit(D::TableGroup), Bit(O::TableObject), A::ParentIsNotG},
    {Bit(D::TableObject), Bit(O::TableObject), A::NotInG},
    {Bit(D::TableParent), Bit(O::TableObject), A::Never},
    {Bit(D::TableGroup) | Bit(D::TableObject), Bit(O::TableParent), A::Always},
    {Bit(D::TableParent), Bit(O::TableParent), A::Never},
    {Bit(D::TreeNode), kTableTargets, A::Never},
}};

// Whether node is at or below ancestor.
bool Under(const TTreeNode* node, const TTreeNode* ancestor) {
    for (; node; node = node->Parent()) {
        if (node == ancestor) return true;
    }
    return false;
}

TTreeNode* GroupNodeOf(const TTreeNodeData& object) {
    const auto list = object.List();
    return list ? list->Node() : nullptr;
}

}  // namespace

TObjectDrops::TObjectDrops(TConsoleModel& model, TCSRProjectFile& project)
    : FModel(model), FProject(project) {}

bool TObjectDrops::CanDrag() const {
    return FProject.AdminLevel();
}

uint64_t TObjectDrops::StartTableDrag() {
    FItems.clear();
    if (!CanDrag()) return 0;
    const TObjectTable& table = FModel.Table;
    if (table.SelectedCount() == 0) return 0;
    for (size_t row = static_cast<size_t>(table.FirstSelected()); row < table.Count(); ++row) {
        const TTableRow& shown = table.Row(row);
        if (!shown.Selected()) continue;
        if (shown.Kind == rkGroup) FItems.push_back({D::TableGroup, shown.Node(), nullptr});
        if (shown.Kind == rkObject) FItems.push_back({D::TableObject, nullptr, shown.Object()});
        if (shown.Kind == rkParent) FItems.push_back({D::TableParent, shown.Node(), nullptr});
    }
    return FItems.empty() ? 0 : ++FDrag;
}

uint64_t TObjectDrops::StartTreeDrag(TTreeNode* node) {
    FItems.clear();
    if (!CanDrag() || !FModel.Tree.Contains(node)) return 0;
    FItems.push_back({D::TreeNode, node, nullptr});
    return ++FDrag;
}

TDropTarget TObjectDrops::TreeTarget(TTreeNode* node) const {
    if (!node) return {};
    return {node == FModel.Tree.Top() ? O::TreeTop : O::TreeNode, node, nullptr};
}

TDropTarget TObjectDrops::TableTarget(size_t row) const {
    if (row >= FModel.Table.Count()) return {};
    const TTableRow& shown = FModel.Table.Row(row);
    switch (shown.Kind) {
        case rkGroup:
            return {O::TableGroup, shown.Node(), nullptr};
        case rkObject:
            return {O::TableObject, nullptr, shown.Object()};
        case rkParent:
            return {O::TableParent, shown.Node(), nullptr};
        default:
            return {};
    }
}

TTreeNode* TObjectDrops::Destination(const TDragItem& item, const TDropTarget& target) const {
    const TDropCase* found = nullptr;
    for (const TDropCase& drop : kDropCases) {
        if ((drop.From & Bit(item.Kind)) && (drop.On & Bit(target.Kind))) found = &drop;
    }
    if (!found || found->Allowed == A::Never) return nullptr;
    TTreeNode* g = target.Object ? GroupNodeOf(*target.Object) : target.Node;
    const TGroupTree& tree = FModel.Tree;
    if (!tree.Contains(g)) return nullptr;
    const bool node = item.Kind != D::TableObject;
    if (node) {
        // A node goes nowhere it would be inside itself, and the top node goes nowhere.
        if (!tree.Contains(item.Node) || item.Node == tree.Top() || Under(g, item.Node))
            return nullptr;
    } else if (!item.Object || item.Object->Destroyed()) {
        return nullptr;
    }
    switch (found->Allowed) {
        case A::ParentIsNotG:
            return item.Node->Parent() != g ? g : nullptr;
        case A::NotG:
        case A::NodeMovable:
            return item.Node != g ? g : nullptr;
        case A::NotInG:
            return item.Object->List() != g->List() ? g : nullptr;
        default:
            return g;
    }
}

bool TObjectDrops::CanDrop(uint64_t drag, const TDropTarget& target) const {
    if (drag == 0 || drag != FDrag || !CanDrag() || FItems.empty()) return false;
    for (const TDragItem& item : FItems) {
        if (!Destination(item, target)) return false;
    }
    return true;
}

bool TObjectDrops::Drop(uint64_t drag, const TDropTarget& target) {
    if (!CanDrop(drag, target)) return false;
    const std::vector<TDragItem> items = std::move(FItems);
    FItems.clear();
    for (const TDragItem& item : items) {
        // An earlier item may have moved this one's group: each is placed as it stands now.
        TTreeNode* g = Destination(item, target);
        if (!g) continue;
        if (item.Object)
            item.Object->SetList(g->List());
        else
            FModel.Tree.MoveTo(item.Node, g);
    }
    TConsoleViews::RequestRefresh();
    FProject.SetChangeData(true);
    return true;
}

}  // namespace identsrv
