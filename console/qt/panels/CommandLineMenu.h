// The pop-up menu of the console's command lines (the frame monitor's input line, the modem
// command line): the saved lines, each pasted at the caret, copy and paste, and storing the line.
#pragma once

#include <QPoint>
#include <string>
#include <vector>

class QAction;
class QLineEdit;

namespace identsrv {

void ShowCommandLineMenu(QLineEdit* line, const std::vector<std::string>& saved, QAction* store,
                         const QPoint& at);

}  // namespace identsrv
