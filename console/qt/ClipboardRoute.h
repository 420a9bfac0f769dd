// The window's clipboard commands: what the focused control has selected goes with the system
// clipboard to the console's clipboard rules, and what they answer is shown.
#pragma once

#include "console/model/ClipboardCommands.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/QtClipboard.h"

class QLineEdit;

namespace identsrv {

class TLogTabs;

class TClipboardRoute {
  public:
    TClipboardRoute(TClipboardCommands& commands, TMessageBoxes& boxes, const TLogTabs& tabs);

    // "Копировать в буфер", "Вставить из буффера" and "Переместить объекты в папку по списку ID
    // из буффера обмена".
    void Copy();
    void Paste();
    void MoveByIdList();

  private:
    // The frame monitor's input line or the modem command line, whichever has the focus.
    QLineEdit* FocusedCommandLine() const;
    void Show(const TCommandReply& reply);

    TClipboardCommands& FCommands;
    TMessageBoxes& FBoxes;
    const TLogTabs& FTabs;
    TQtClipboard FClipboard;
};

}  // namespace identsrv
