// The label of the monitored object under the tabs: its text shortened in the middle, its colour
// as the model has it; a double-click selects the object it names.
#pragma once

#include <QLabel>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"

namespace identsrv {

class TMonitoredLabel : public QLabel {
  public:
    TMonitoredLabel(const TSelectObjectLabel& label, TConsoleViews& views);

    void Render();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    const TSelectObjectLabel& FLabel;
    TConsoleViews& FViews;
};

}  // namespace identsrv
