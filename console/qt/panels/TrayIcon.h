// The tray icon: the program's picture with the project's name as its hint, the tray menu, and
// the balloons of the console model while a tray host shows them.
#pragma once

#include <QSystemTrayIcon>
#include <functional>

#include "console/model/ConsoleModel.h"

class QMenu;

namespace identsrv {

class TTrayIcon;

class TTrayPanel : public QSystemTrayIcon {
  public:
    // clicked: a single click; shown: the window is asked for; noHost: a balloon's text that no
    // tray host can show.
    TTrayPanel(TTrayIcon& tray, QMenu* menu, QObject* parent, std::function<void()> clicked,
               std::function<void()> shown, std::function<void(const QString&)> noHost);
    ~TTrayPanel() override;

    // The hint as the model has it.
    void Render();

  private:
    TTrayIcon& FTray;
};

}  // namespace identsrv
