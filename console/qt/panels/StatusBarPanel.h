// The status bar: the seven panels of the console model, written when their texts change; a
// double-click on one of the first four chooses its view filter. Without a tray host the last
// panel shows the balloons, shortened to the room the other panels leave.
#pragma once

#include <QStatusBar>
#include <array>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"

class QLabel;

namespace identsrv {

class TStatusBarPanel : public QStatusBar {
  public:
    TStatusBarPanel(const TStatusBar& bar, TConsoleViews& views);

    void Render();
    void ShowBalloon(const QString& text);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A double-click at x, in the window's coordinates.
    void DoubleClicked(int x);
    void RenderBalloon();

    const TStatusBar& FBar;
    TConsoleViews& FViews;
    std::array<QLabel*, TStatusBar::kPanelCount> FPanels{};
    QString FBalloon;
};

}  // namespace identsrv
