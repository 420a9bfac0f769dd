// The object table: the console model's rows with their selection, focus and the row to show;
// the operator's selection, clicks and Enter go to the console's view rules.
#pragma once

#include <QTableView>
#include <functional>
#include <utility>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"

namespace identsrv {

class TObjectEditing;

class TObjectTableModel;

class TObjectTablePanel : public QTableView {
  public:
    // chosen: a press may have chosen the monitored object.
    TObjectTablePanel(TConsoleModel& model, TConsoleViews& views, std::function<void()> chosen);

    // A double-click or Enter on an object row opens the parameters of the selected objects.
    void SetOnOpenParameters(std::function<void()> open) { FOpenParameters = std::move(open); }

    // The selection and the focused row as the model has them, after the model's change notices;
    // then the row the rules asked to show.
    void Render();

    // Captions edited in place (F2) and rows or nodes dragged and dropped, by the editing rules.
    void SetEditing(TObjectEditing& editing);

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void RenderSelection();
    void Activate(size_t row);

    TConsoleModel& FModel;
    TConsoleViews& FViews;
    TObjectTableModel* FTableModel;
    bool FRendering = false;
    // The table reported a change since the selection was last rendered.
    bool FChanged = true;
    std::function<void()> FOpenParameters;
};

}  // namespace identsrv
