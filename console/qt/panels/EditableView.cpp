#include "console/qt/panels/EditableView.h"

#include <QDrag>
#include <QMimeData>

namespace identsrv {

void SetUpEditableView(QAbstractItemView& view) {
    view.setDragEnabled(true);
    view.setAcceptDrops(true);
    view.setDropIndicatorShown(true);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.setDefaultDropAction(Qt::MoveAction);
    view.setDragDropOverwriteMode(true);
    view.setEditTriggers(QAbstractItemView::EditKeyPressed);
}

void StartModelDrag(QAbstractItemView& view, const QModelIndexList& selected,
                    Qt::DropActions supportedActions) {
    QMimeData* data = view.model()->mimeData(selected);
    if (!data) return;
    auto* drag = new QDrag(&view);
    drag->setMimeData(data);
    drag->exec(supportedActions, Qt::MoveAction);
}

}  // namespace identsrv
