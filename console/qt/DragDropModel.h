// What the group tree's and the object table's item models share for dragging and dropping:
// moves only, the drag's number as the mime data, and every drop judged and carried out by the
// editing rules on the target under the mouse.
#pragma once

#include <QMimeData>
#include <QStringList>

#include "console/model/ObjectEditing.h"
#include "console/qt/DragData.h"

namespace identsrv {

template <class Base>
class TDragDropModel : public Base {
  public:
    using Base::Base;

    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kDragMimeType}; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                         const QModelIndex& parent) const override {
        return FEditing && FEditing->Drops().CanDrop(DragNumber(data), DropTarget(row, parent));
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                      const QModelIndex& parent) override {
        return FEditing && FEditing->Drops().Drop(DragNumber(data), DropTarget(row, parent));
    }

  protected:
    // What a drop at row under parent lands on.
    virtual TDropTarget DropTarget(int row, const QModelIndex& parent) const = 0;

    TObjectEditing* FEditing = nullptr;
};

}  // namespace identsrv
