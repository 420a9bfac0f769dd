#include "console/qt/panels/GroupTreePanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <vector>

#include "console/qt/GroupTreeModel.h"
#include "console/qt/panels/EditableView.h"

namespace identsrv {

TGroupTreePanel::TGroupTreePanel(TConsoleModel& model, TConsoleViews& views)
    : FModel(model), FViews(views), FTreeModel(new TGroupTreeModel(model.Tree, this)) {
    setObjectName("TreeView1");
    setAccessibleName(QString::fromUtf8("Группы объектов"));
    setHeaderHidden(true);
    setModel(FTreeModel);
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumWidth(31);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        FModel.Tree.Select(TGroupTreeModel::NodeOf(index));
        FViews.TreeClicked();
    });
    connect(this, &QTreeView::doubleClicked, this, [this] { FViews.TreeDoubleClicked(); });
    // An open or closed group shows its picture; the model's state follows the operator's.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { ExpandedChanged(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { ExpandedChanged(index, false); });
}

void TGroupTreePanel::ExpandedChanged(const QModelIndex& index, bool expanded) {
    if (TTreeNode* node = TGroupTreeModel::NodeOf(index); node && !FRendering)
        node->SetExpanded(expanded);
    FTreeModel->ImageChanged(index);
}

void TGroupTreePanel::Render() {
    FRendering = true;
    std::vector<const TTreeNode*> pending;
    if (FModel.Tree.Top()) pending.push_back(FModel.Tree.Top());
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        const QModelIndex index = FTreeModel->IndexOf(node);
        if (isExpanded(index) != node->Expanded()) setExpanded(index, node->Expanded());
        for (const auto& child : node->Children()) pending.push_back(child.get());
    }
    const QModelIndex selected = FTreeModel->IndexOf(FModel.Tree.Selected());
    if (selected != currentIndex()) setCurrentIndex(selected);
    FRendering = false;
}

void TGroupTreePanel::keyPressEvent(QKeyEvent* event) {
    // The view's own copy of its current caption would bypass "Копировать в буфер", which
    // answers these keys; a disabled command copies nothing.
    if (event->matches(QKeySequence::Copy)) return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FModel.Tree.Select(TGroupTreeModel::NodeOf(currentIndex()));
        FViews.TreeEnter();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool TGroupTreePanel::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Enter) {
        setFocus();
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                setCurrentIndex(index);
                FModel.Tree.Select(TGroupTreeModel::NodeOf(index));
            }
        }
    }
    return QTreeView::viewportEvent(event);
}

void TGroupTreePanel::SetEditing(TObjectEditing& editing,
                                 std::function<void(const std::string&)> error) {
    FTreeModel->SetEditing(&editing, std::move(error));
    SetUpEditableView(*this);
}

void TGroupTreePanel::startDrag(Qt::DropActions supportedActions) {
    StartModelDrag(*this, selectedIndexes(), supportedActions);
}

}  // namespace identsrv
