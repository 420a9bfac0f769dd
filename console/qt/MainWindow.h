// The operator's main window, a frame: it places the panels (group tree, object table, the tabs,
// the monitored-object label, the status bar, the tray icon) and the menus, renders the console
// model after every pass of the monitor ring and routes each command to its handler; the rules
// are the console model's, the questions go to the message boxes and the dialogs.
#pragma once

#include <QMainWindow>
#include <memory>

#include "console/model/ConsoleCommands.h"
#include "console/model/ConsoleModel.h"
#include "console/model/WindowLayout.h"
#include "console/qt/ConsoleActions.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ConsoleDialogs.h"

class QSplitter;

namespace identsrv {

class TClipboardRoute;
class TGroupTreePanel;
class TObjectTablePanel;
class TLogTabs;
class TMonitoredLabel;
class TStatusBarPanel;
class TTrayPanel;

class TMainWindow : public QMainWindow {
  public:
    static constexpr const char* kCaption = "Сервер идентификации QX. Версия 20.04.06.05";

    TMainWindow(TConsoleModel& model, TConsoleCommands& commands, TMessageBoxes& boxes,
                TConsoleDialogs& dialogs);
    ~TMainWindow() override;

    // Brings the window up to date with the console model; after every pass of the ring.
    void Render();
    // The layout of the settings file.
    void ApplyLayout(const TWindowLayout& layout);
    TWindowLayout Layout() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void MakeCentre();
    void MakePopupMenus();
    void Run(TCommand command);
    // Shows what a command's rules answered, bringing the operator's answer back to them.
    void Follow(const TCommandReply& reply, TCommand command);
    void RenderMonitored();
    // The first start's layout, once the tree and the table show something.
    void FitToContents();
    void FocusChanged(QWidget* now);
    void SetStayOnTop(bool value);
    // Shrinks and moves the window into the screen it opens on.
    void KeepOnScreen();
    // Remembers where the window returns to from maximized or minimized.
    void KeepNormalPlace();
    // Shows the window from the tray and asks for a refresh.
    void ReturnFromTray();
    // "Тест портов сервера идентификации", the window kept responsive meanwhile.
    void TestServerPorts();
    void SelectAll();
    void ClearLog();

    TConsoleModel& FModel;
    TConsoleCommands& FCommands;
    TMessageBoxes& FBoxes;
    TConsoleDialogs& FDialogs;
    TConsoleActions FActions;

    TGroupTreePanel* FTree = nullptr;
    TObjectTablePanel* FTable = nullptr;
    TLogTabs* FTabs = nullptr;
    TMonitoredLabel* FLabel = nullptr;
    TStatusBarPanel* FStatusBar = nullptr;
    TTrayPanel* FTray = nullptr;
    std::unique_ptr<TClipboardRoute> FClipboard;
    QSplitter* FLeftRight = nullptr;
    QSplitter* FUpperLower = nullptr;
    bool FShownOnce = false;
    // The frame's corner and the inside's size in the normal state.
    QRect FNormalPlace;
    bool FFitToContents = false;
    static constexpr QSize kFirstStartSize{1200, 760};
    static constexpr int kFirstNameWidth = 200;
    QMetaObject::Connection FFocusConnection;
};

}  // namespace identsrv
