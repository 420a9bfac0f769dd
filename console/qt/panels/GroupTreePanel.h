// The group tree: the console model's tree with its open and closed groups and its selected
// node; clicks, Enter and the right mouse button go to the console's view rules.
#pragma once

#include <QTreeView>
#include <functional>
#include <string>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"

namespace identsrv {

class TObjectEditing;

class TGroupTreeModel;

class TGroupTreePanel : public QTreeView {
  public:
    TGroupTreePanel(TConsoleModel& model, TConsoleViews& views);

    // The open groups and the selected node as the model has them.
    void Render();

    // Captions edited in place (F2) and rows or nodes dragged and dropped, by the editing rules.
    void SetEditing(TObjectEditing& editing, std::function<void(const std::string&)> error);

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void ExpandedChanged(const QModelIndex& index, bool expanded);

    TConsoleModel& FModel;
    TConsoleViews& FViews;
    TGroupTreeModel* FTreeModel;
    // The panel is writing the model's state: the view's signals are not the operator's.
    bool FRendering = false;
};

}  // namespace identsrv
