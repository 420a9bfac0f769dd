// Moving objects and groups by drag and drop: what is dragged (the table's selected rows or a
// tree node), where it may be dropped (a tree node or a table row), and the one table of the
// cases that says whether a drop is allowed and where it puts what was dragged. Dragging needs
// the administrator level; a drop marks the project changed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "console/model/ConsoleModel.h"

namespace identsrv {

class TCSRProjectFile;
class TTreeNode;
class TTreeNodeData;

// Where a dragged item comes from.
enum class TDragKind : uint8_t { TableGroup, TableObject, TableParent, TreeNode };
// What it is dropped on.
enum class TDropKind : uint8_t { TreeTop, TreeNode, TableGroup, TableObject, TableParent, Table };

struct TDragItem {
    TDragKind Kind;
    TTreeNode* Node = nullptr;  // a group or parent row's node, or the tree node
    std::shared_ptr<TTreeNodeData> Object;
};

struct TDropTarget {
    TDropKind Kind = TDropKind::Table;
    TTreeNode* Node = nullptr;  // the tree node, or a group or parent row's node
    std::shared_ptr<TTreeNodeData> Object;
};

class TObjectDrops {
  public:
    TObjectDrops(TConsoleModel& model, TCSRProjectFile& project);

    // Whether the operator may drag at all.
    bool CanDrag() const;
    // A drag of the table's selected rows or of a tree node starts; the number that names it
    // (0: nothing to drag).
    uint64_t StartTableDrag();
    uint64_t StartTreeDrag(TTreeNode* node);

    // The targets of a tree node and of a table row (a row past the end: the table itself).
    TDropTarget TreeTarget(TTreeNode* node) const;
    TDropTarget TableTarget(size_t row) const;

    // Whether every dragged item of the drag may go onto the target, and the drop itself.
    bool CanDrop(uint64_t drag, const TDropTarget& target) const;
    bool Drop(uint64_t drag, const TDropTarget& target);

    // The case of the table for one item: whether it may be dropped on the target, and then
    // the group node it goes into.
    TTreeNode* Destination(const TDragItem& item, const TDropTarget& target) const;

  private:
    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    uint64_t FDrag = 0;
    std::vector<TDragItem> FItems;
};

}  // namespace identsrv
