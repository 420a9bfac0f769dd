// The tab "Модем": the dial drop-down and the port buttons, the modem list with the six signal
// lamps, the modem log, the command line with its saved lines and the quick command buttons; it
// carries out the modem commands on the modem console and shows what the console model holds.
#pragma once

#include <QWidget>
#include <array>

#include "console/model/ConsoleCommands.h"
#include "console/model/ModemConsole.h"
#include "console/qt/ConsoleActions.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ConsoleDialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;

namespace identsrv {

class TLogView;

class TModemTab : public QWidget {
  public:
    TModemTab(TConsoleModel& model, TConsoleCommands& commands, const TConsoleActions& actions);
    // Where the tab's questions and dialogs go.
    void SetHosts(TMessageBoxes& boxes, TConsoleDialogs& dialogs);

    TLogView* Log() const { return FLog; }
    QLineEdit* CommandLine() const { return FCommandLine; }
    QListWidget* List() const { return FList; }

    // Carries out a command of the modem tab.
    void Run(TCommand command);
    // The rows of the modem list and the lamps as the console model has them.
    void Render();

  private:
    TModemConsole* Modems() const { return FCommands.Views().ModemConsole(); }
    QWidget* MakeTopBar(const TConsoleActions& actions);
    QWidget* MakeBottomBar(const TConsoleActions& actions);
    QWidget* MakeLamps();
    void MakeListMenu(const TConsoleActions& actions);
    // The drop-down of "Установить соединение", when a modem is chosen.
    void ShowDialMenu();
    // Enter in the command line or the modem log.
    void SendCommandLine();
    void AddModem();
    void EditModem();

    TConsoleModel& FModel;
    TConsoleCommands& FCommands;
    TMessageBoxes* FBoxes = nullptr;
    TConsoleDialogs* FDialogs = nullptr;
    QToolButton* FDialButton = nullptr;
    QMenu* FDialMenu = nullptr;
    QListWidget* FList = nullptr;
    // The lamps in the order of the console model: DTR, RTS, DCD, DSR, CTS, RING.
    std::array<QLabel*, TModemLamps::kCount> FLamps{};
    TLogView* FLog = nullptr;
    QLineEdit* FCommandLine = nullptr;
    bool FRendering = false;
};

}  // namespace identsrv
