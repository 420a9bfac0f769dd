// The operator's main window: the group tree, the object table, the tabs of the event log,
// frame monitor, modem, search and manager port, the monitored-object label, the status bar,
// the menus, tool bar and pop-up menus of the console's commands, and the tray icon. It renders
// the console model after every pass of the monitor ring and hands the operator's actions to
// the console's rules; it decides nothing itself.
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"
#include "console/qt/MessageBoxes.h"
#include "project/Settings.h"

class QAction;
class QItemSelection;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeView;

namespace identsrv {

class TCSRProjectFile;
class TServerController;
class TGroupTreeModel;
class TObjectTableModel;
class TLogListModel;

// What the window asks of the program that holds it.
class TConsoleHost {
  public:
    virtual ~TConsoleHost() = default;
    // The window was shown for the first time (the server may start now).
    virtual void FirstShown() = 0;
    // The window closes: the server stops and the settings are saved.
    virtual void Closing() = 0;
    // "Перезагрузка".
    virtual void Restart() = 0;
    // "Новый проект" and "Открыть проект" (a failure is shown by the program).
    virtual void NewProject() = 0;
    virtual void OpenProject(const std::string& file) = 0;
    // Writes the settings file (its window layout included).
    virtual void SaveSettings() = 0;
};

// The console's commands, as the window's actions are named.
enum class TCommand {
    CreateNewFile,
    OpenFile,
    Save,
    SaveAs,
    Exit,
    ServerTest,
    StartServer,
    StopServer,
    ParamsServer,
    ManualPhoneCall,
    CloseByServer,
    CloseByClient,
    CloseIntern,
    SendCmdFromFile,
    ListenEnabledInternSocket,
    ListenDisabledInternSocket,
    Admin,
    About,
    Restart,
    ParamsObject,
    AddNewGroup,
    AddNewObject,
    GroupObjConfig,
    Rename,
    ReplaceToSelectNodeFromClipBoardByIDs,
    RemoveSelect,
    SelectAll,
    SelectAllObjects,
    SelectObjectsOfGroup,
    CopyToClipBoard,
    PasteFromClipBoard,
    ChangeBrushing,
    RestoreBrushing,
    SetUniverseInternPort,
    UserPassword,
    Refresh,
    ClearLog,
    FindAtLog,
    MarkForLogData,
    StartSearch,
    ContinueSearch,
    FrameTreeNodeDataUserSend,
    StoreModemCmdLine,
    StayOnTop,
    ReturnFromTrayIcon,
    BalloonEnabled,
};

class TMainWindow : public QMainWindow {
  public:
    static constexpr const char* kCaption = "Сервер идентификации QX. Версия 20.04.06.05";

    TMainWindow(TConsoleModel& model, TCSRProjectFile& project, TServerController& controller,
                TMessageBoxes& boxes, TConsoleHost& host);
    ~TMainWindow() override;

    // Brings the window up to date with the console model; after every pass of the ring.
    void Render();
    // The layout of the settings file: position, size, column widths, panel sizes, stay on top
    // and the view filter.
    void ApplyLayout(const TAppSettings& settings);
    void StoreLayout(TAppSettings& settings) const;

    QAction* Action(TCommand command) const { return FActions.at(command); }
    // The view filter commands in the order of the "Вид" menu.
    QAction* ViewAction(size_t position) const { return FViewActions.at(position); }
    QTreeView* Tree() const { return FTree; }
    QTableView* Table() const { return FTable; }
    QTabWidget* Tabs() const { return FTabs; }
    QLabel* SelectObjectLabel() const { return FLabel; }
    QLabel* FrameMonitorHeader() const { return FFrameHeader; }
    QLineEdit* FrameInput() const { return FFrameInput; }
    QLabel* StatusPanel(size_t index) const { return FPanels.at(index); }
    QTableView* LogView(int tab) const;
    TLogListModel* EventLogModel() const { return FEventLogModel; }

    // "Выход из приложения": asks about unsaved changes, then closes.
    void ExitApplication();
    // Shows the window from the tray and asks for a refresh.
    void ReturnFromTray();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct TCommandInfo;
    static const TCommandInfo kCommands[];

    void MakeActions();
    void MakeMenus();
    void MakeCentre();
    void MakeTray();
    QWidget* MakeLogPage(QTableView*& view, TLogListModel*& model, TLogList& list,
                         const char* textCaption, const char* accessibleName,
                         QWidget* below = nullptr, QWidget* above = nullptr);
    // Adds commands (TCommand values, -1 for a separator) to a menu.
    void AddCommands(QMenu* menu, std::initializer_list<int> commands) const;
    // The pop-up menus of the table, the tree, the log lists and the manager text.
    void MakePopupMenus();
    void Run(TCommand command);
    void RenderActions();
    void RenderStatusBar();
    void RenderLabel();
    // The frame monitor's header line: the monitored object's traffic and last contact.
    void RenderFrameHeader();
    void RenderTree();
    // The table's selection and focused row as the model has them; after its change notices.
    void RenderTableSelection();
    // Scrolls to the row the rules asked to show.
    void RenderShownRow();
    void RenderManager();
    void TableSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void FocusChanged(QWidget* now);
    // The focused one of the three log lists, or null.
    const TLogList* FocusedLog() const;
    QTableView* FocusedLogView() const;
    void SetStayOnTop(bool value);
    // The pop-up menu of a command line: its saved lines, copy and paste, and storing the line.
    void ShowCommandLineMenu(QLineEdit* line, const QPoint& at);
    // "Тест портов сервера идентификации", the window kept responsive meanwhile.
    void TestServerPorts();
    // "Передать команды из файла".
    void SendCommandFile();
    // "Сохранить проект" (asked: "Сохранить проект как...").
    void SaveProject(bool asked);
    void ShowBalloon(const std::string& text, bool error);

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TServerController& FController;
    TMessageBoxes& FBoxes;
    TConsoleHost& FHost;
    TConsoleViews FViews;

    std::map<TCommand, QAction*> FActions;
    std::array<QAction*, 12> FViewActions{};
    QMenu* FViewMenu = nullptr;
    QTreeView* FTree = nullptr;
    QTableView* FTable = nullptr;
    QTableView* FEventLog = nullptr;
    QTableView* FFrameMonitor = nullptr;
    QTableView* FModemLog = nullptr;
    QListWidget* FManagerList = nullptr;
    QPlainTextEdit* FManagerText = nullptr;
    QTabWidget* FTabs = nullptr;
    QLineEdit* FFrameInput = nullptr;
    TCommandFileName FCommandFileName;
    QLabel* FLabel = nullptr;
    QLabel* FFrameHeader = nullptr;
    QSplitter* FLeftRight = nullptr;
    QSplitter* FUpperLower = nullptr;
    std::array<QLabel*, TStatusBar::kPanelCount> FPanels{};
    QSystemTrayIcon* FTray = nullptr;
    TGroupTreeModel* FTreeModel = nullptr;
    TObjectTableModel* FTableModel = nullptr;
    TLogListModel* FEventLogModel = nullptr;
    TLogListModel* FFrameModel = nullptr;
    TLogListModel* FModemModel = nullptr;
    // The window is writing the model's state into a view: its signals are not the operator's.
    bool FRendering = false;
    bool FShownOnce = false;
    // The table reported a change since the selection was last rendered.
    bool FTableChanged = true;
    QMetaObject::Connection FFocusConnection;
};

}  // namespace identsrv
