// What the group tree and the object table share for editing: captions edited in place with F2,
// and drags whose drops the editing rules carry out, each onto the node or row under the mouse.
#pragma once

#include <QAbstractItemView>

namespace identsrv {

// The view accepts and starts drags and edits captions on F2.
void SetUpEditableView(QAbstractItemView& view);
// Drags the view's selection as its model describes it. Unlike the view's own drag, nothing is
// taken out of the view afterwards: the rules moved what was dropped.
void StartModelDrag(QAbstractItemView& view, const QModelIndexList& selected,
                    Qt::DropActions supportedActions);

}  // namespace identsrv
