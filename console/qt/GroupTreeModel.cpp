#include "console/qt/GroupTreeModel.h"

#include <QString>

#include "console/qt/ConsoleIcons.h"

namespace identsrv {

namespace {

// The position of a node among its parent's children (0 for the top node).
int RowOf(const TTreeNode* node) {
    const TTreeNode* parent = node->Parent();
    if (!parent) return 0;
    const auto& children = parent->Children();
    // A linear search through the siblings, so the cost grows with the size of the group.
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].get() == node) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

TGroupTreeModel::TGroupTreeModel(TGroupTree& tree, QObject* parent)
    : TDragDropModel(parent), FTree(tree) {
    FTree.SetObserver([this](bool before) {
        if (before)
            beginResetModel();
        else
            endResetModel();
    });
}

TGroupTreeModel::~TGroupTreeModel() {
    // The observer captures this adapter, and the tree can outlive it.
    FTree.SetObserver({});
}

TTreeNode* TGroupTreeModel::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TGroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // The root level has a single row, the top node, or none while the tree is empty.
    if (!parent.isValid())
        return row == 0 && FTree.Top() ? createIndex(0, 0, FTree.Top()) : QModelIndex();
    const TTreeNode* node = NodeOf(parent);
    if (static_cast<size_t>(row) >= node->Children().size()) return {};
    return createIndex(row, 0, node->Children()[static_cast<size_t>(row)].get());
}

QModelIndex TGroupTreeModel::parent(const QModelIndex& child) const {
    const TTreeNode* node = NodeOf(child);
    TTreeNode* parent = node ? node->Parent() : nullptr;
    // The top node has no parent and so yields an invalid index, which is how Qt marks the root
    // level.
    return parent ? createIndex(RowOf(parent), 0, parent) : QModelIndex();
}

int TGroupTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return FTree.Top() ? 1 : 0;
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0) return 0;
    return static_cast<int>(NodeOf(parent)->Children().size());
}

int TGroupTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TGroupTreeModel::data(const QModelIndex& index, int role) const {
    const TTreeNode* node = NodeOf(index);
    if (!node) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(node->Text());
        case Qt::DecorationRole:
            return TConsoleIcons::TreeNode(node->StateIndex());
        default:
            return {};
    }
}

void TGroupTreeModel::ImageChanged(const QModelIndex& index) {
    if (index.isValid()) Q_EMIT dataChanged(index, index, {Qt::DecorationRole});
}

// A null node gives an invalid index. The const_cast is needed because NodeOf hands the pointer
// back for writing.
QModelIndex TGroupTreeModel::IndexOf(const TTreeNode* node) const {
    return node ? createIndex(RowOf(node), 0, const_cast<TTreeNode*>(node)) : QModelIndex();
}

void TGroupTreeModel::SetEditing(TObjectEditing* editing,
                                 std::function<void(const std::string&)> error) {
    FEditing = editing;
    FError = std::move(error);
}

Qt::ItemFlags TGroupTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    const TTreeNode* node = NodeOf(index);
    if (!FEditing || !node) return flags;
    flags |= Qt::ItemIsDropEnabled;
    if (FEditing->Drops().CanDrag() && node != FTree.Top()) flags |= Qt::ItemIsDragEnabled;
    if (FEditing->TreeCaptionEditable(node)) flags |= Qt::ItemIsEditable;
    return flags;
}

bool TGroupTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TTreeNode* node = NodeOf(index);
    if (!FEditing || !node || role != Qt::EditRole) return false;
    std::string error;
    const bool done = FEditing->EndTreeEdit(node, value.toString().toStdString(), error);
    if (!error.empty() && FError) FError(error);
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole});
    return done;
}

QMimeData* TGroupTreeModel::mimeData(const QModelIndexList& indexes) const {
    if (!FEditing || indexes.isEmpty()) return nullptr;
    return DragData(FEditing->Drops().StartTreeDrag(NodeOf(indexes.front())));
}

TDropTarget TGroupTreeModel::DropTarget(int row, const QModelIndex& parent) const {
    const QModelIndex at = row >= 0 ? index(row, 0, parent) : QModelIndex();
    return FEditing->Drops().TreeTarget(at.isValid() ? NodeOf(at) : NodeOf(parent));
}

}  // namespace identsrv
