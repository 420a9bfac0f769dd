// The tool bars of the lower tabs: text buttons that Tab reaches like the tab's other controls,
// each named by its command for screen readers. The main tool bar's buttons stay out of the Tab
// order: its commands have their menus and keys.
#pragma once

class QAction;
class QToolBar;

namespace identsrv {

QToolBar* PanelToolBar(const char* name, const char* accessibleName);
// Adds the action's button, which Tab reaches while the action is enabled.
void AddPanelAction(QToolBar& bar, QAction* action);

}  // namespace identsrv
