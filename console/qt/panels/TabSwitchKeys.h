// Ctrl+Tab and Ctrl+Shift+Tab switch the tabs around a control; a drop-down would take Ctrl+Tab
// for typed text and search its items instead. This hands both keys on to the tab widget.
#pragma once

class QWidget;

namespace identsrv {

void PassTabSwitchKeys(QWidget& control);

}  // namespace identsrv
