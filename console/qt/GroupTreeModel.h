// The group tree as a Qt item model: one item per node, captioned as the node and pictured by
// its state image. The tree changes rarely, so the adapter lets go of its nodes before every
// change and reads the tree anew after it.
#pragma once

#include <QAbstractItemModel>
#include <functional>
#include <string>

#include "console/model/GroupTree.h"
#include "console/qt/DragDropModel.h"

namespace identsrv {

class TGroupTreeModel : public TDragDropModel<QAbstractItemModel> {
  public:
    explicit TGroupTreeModel(TGroupTree& tree, QObject* parent = nullptr);
    ~TGroupTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Captions edited in place and nodes dragged and dropped by the editing rules; error tells
    // why an edit was refused.
    void SetEditing(TObjectEditing* editing, std::function<void(const std::string&)> error);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Tells the view that a node's state image (an open or a closed group) changed.
    void ImageChanged(const QModelIndex& index);

    QModelIndex IndexOf(const TTreeNode* node) const;
    static TTreeNode* NodeOf(const QModelIndex& index);

  protected:
    TDropTarget DropTarget(int row, const QModelIndex& parent) const override;

  private:
    TGroupTree& FTree;
    std::function<void(const std::string&)> FError;
};

}  // namespace identsrv
