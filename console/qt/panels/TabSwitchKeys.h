// Ctrl+Tab and Ctrl+Shift+Tab switch the pages around a control: the tabs of a tab widget or the
// pages of a dialog. A drop-down or a list would take Ctrl+Tab for typed text and search its items
// instead; these hand both keys on, from whichever control has the focus.
#pragma once

#include <functional>

class QWidget;

namespace identsrv {

// The control hands both keys on to its parents, up to the tab widget around it.
void PassTabSwitchKeys(QWidget& control);

// Both keys, pressed in the window or any control in it, turn its pages by one: forward (+1) with
// Ctrl+Tab, back (-1) with Ctrl+Shift+Tab.
void TurnPagesOnTabSwitchKeys(QWidget& window, std::function<void(int step)> turn);

}  // namespace identsrv
