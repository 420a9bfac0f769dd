// The console's menus made of its actions: the menu bar, the tool bar, the pop-up menus of the
// object table, the group tree, the log lists and the manager text, and the tray menu.
#pragma once

#include "console/qt/ConsoleActions.h"

class QMainWindow;
class QMenu;
class QWidget;

namespace identsrv {

// The menu bar and the tool bar of the window; the commands in no menu of the bar keep their
// shortcuts. The "Вид" menu is returned, to render the filter shown when it opens.
QMenu* MakeMainMenus(QMainWindow& window, const TConsoleActions& actions);

// The pop-up menus, owned by parent.
QMenu* MakeTableMenu(QWidget* parent, const TConsoleActions& actions);
QMenu* MakeTreeMenu(QWidget* parent, const TConsoleActions& actions);
QMenu* MakeLogMenu(QWidget* parent, const TConsoleActions& actions);
QMenu* MakeManagerTextMenu(QWidget* parent, const TConsoleActions& actions);
QMenu* MakeTrayMenu(QWidget* parent, const TConsoleActions& actions);

}  // namespace identsrv
