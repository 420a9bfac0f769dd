// The tabs under the object table: "Лог", "Фрейм-монитор" with its header line and input line,
// "Модем", "Поиск" and "Дисп. порт". The modem and the search tabs get their own panels here.
#pragma once

#include <QTabWidget>
#include <array>

#include "console/model/ConsoleCommands.h"
#include "console/qt/ConsoleActions.h"

class QLabel;
class QLineEdit;

namespace identsrv {

class TLogView;
class TManagerTab;
class TModemTab;
class TSearchPanel;

class TLogTabs : public QTabWidget {
  public:
    static constexpr int kEventLogTab = 0;
    static constexpr int kModemTab = 2;

    TLogTabs(TConsoleModel& model, TConsoleCommands& commands, const TConsoleActions& actions);

    // The three log lists in the order of their tabs.
    const std::array<TLogView*, 3>& Logs() const { return FLogs; }
    // The log list with the keyboard focus, or null.
    TLogView* FocusedLog() const;
    QLineEdit* FrameInput() const { return FFrameInput; }
    TManagerTab* Manager() const { return FManager; }
    TSearchPanel* Search() const { return FSearch; }
    TModemTab* Modem() const { return FModem; }

    // The frame monitor's header line and the modem tab.
    void Render();

  private:
    QWidget* MakeFramePage(TConsoleViews& views, const TConsoleActions& actions);
    // The input line's menu: its saved lines, copy and paste, and storing the line.
    void ShowInputMenu(const QPoint& at, QAction* store);

    TConsoleModel& FModel;
    TConsoleCommands& FCommands;
    std::array<TLogView*, 3> FLogs{};
    QLineEdit* FFrameInput = nullptr;
    QLabel* FFrameHeader = nullptr;
    TManagerTab* FManager = nullptr;
    TSearchPanel* FSearch = nullptr;
    TModemTab* FModem = nullptr;
};

}  // namespace identsrv
