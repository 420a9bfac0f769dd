/*
 * Shows the console model in a Qt window and turns the operator's input into calls on the model,
 * the view rules in FViews, the server and the host. One table of commands supplies the actions
 * that menus, toolbar, tray and shortcuts share, and a triggered action arrives in Run. In the
 * other direction Render copies the model into the widgets while FRendering is set, so that
 * signals the widgets send meanwhile are not taken for operator input. FocusChanged keeps the
 * model's idea of the focused control up to date, which decides what some commands work on.
 */
#include "console/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "console/model/SavedCommandLines.h"
#include "console/qt/ConsoleIcons.h"
#include "console/qt/GroupTreeModel.h"
#include "console/qt/LogListModel.h"
#include "console/qt/ObjectTableModel.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/Registry.h"
#include "server/ServerController.h"
#include "server/ServerOperations.h"

namespace identsrv {

namespace fs = std::filesystem;

// One command of the window: MakeActions builds an action from it, and RenderActions later applies
// the computed state to that action.
struct TMainWindow::TCommandInfo {
    TCommand Command;
    const char* Caption;
    // An empty string, not null, stands for no shortcut; MakeActions looks at the first character.
    const char* Shortcut;
    // The state the monitor ring computes for the command; none: always enabled.
    std::optional<TAction> State;
    // Whether this window carries the command out yet; the others stay disabled.
    bool Served;
};

// A command used in a menu, the toolbar or a FActions.at call needs an entry here, otherwise the
// look-up throws std::out_of_range while the window is being built or when the command is used.
// Its order has no effect on the menus, which list their commands themselves.
const TMainWindow::TCommandInfo TMainWindow::kCommands[] = {
    {TCommand::CreateNewFile, "Новый проект", "Ctrl+Alt+N", TAction::CreateNewFile, true},
    {TCommand::OpenFile, "Открыть проект", "Ctrl+Alt+O", TAction::OpenFile, true},
    {TCommand::Save, "Сохранить проект", "Ctrl+S", TAction::Save, true},
    {TCommand::SaveAs, "Сохранить проект как...", "", TAction::SaveAs, true},
    {TCommand::Exit, "Выход из приложения", "Alt+F4", std::nullopt, true},
    {TCommand::ServerTest, "Тест портов сервера идентификации", "", TAction::ServerTest, true},
    {TCommand::StartServer, "Запустить сервер", "F9", TAction::StartServer, true},
    {TCommand::StopServer, "Остановить сервер", "Ctrl+F2", TAction::StopServer, true},
    {TCommand::ParamsServer, "Параметры сервера", "F5", TAction::ParamsServer, false},
    {TCommand::ManualPhoneCall, "Дозвониться до объектов", "", TAction::ManualPhoneCall, false},
    {TCommand::CloseByServer, "Закрыть внешнее соединение сервером", "", TAction::CloseByServer,
     true},
    {TCommand::CloseByClient, "Закрыть внешнее соединение клиентом", "", TAction::CloseByClient,
     true},
    {TCommand::CloseIntern, "Закрыть внутреннее соединение", "", TAction::CloseIntern, true},
    {TCommand::SendCmdFromFile, "Передать команды из файла", "", TAction::SendCmdFromFile, true},
    {TCommand::ListenEnabledInternSocket, "Слушать внутренний порт объекта", "Ctrl+L",
     TAction::ListenEnabledInternSocket, true},
    {TCommand::ListenDisabledInternSocket, "Не слушать внутренний порт объекта", "Ctrl+Alt+L",
     TAction::ListenDisabledInternSocket, true},
    {TCommand::Admin, "Пароль администратора", "", std::nullopt, false},
    {TCommand::About, "О программе..", "", std::nullopt, true},
    {TCommand::Restart, "Перезагрузка", "", std::nullopt, true},
    {TCommand::ParamsObject, "Параметры выделенных объектов", "Ctrl+O", TAction::ParamsObject,
     false},
    {TCommand::AddNewGroup, "Создать новую группу объектов", "Ctrl+G", TAction::AddNewGroup, false},
    {TCommand::AddNewObject, "Создать новый объект", "Ctrl+N", TAction::AddNewObject, false},
    {TCommand::GroupObjConfig, "Групповое конфигурирование объектов", "", TAction::GroupObjConfig,
     false},
    {TCommand::Rename, "Переименовать", "Ctrl+H", TAction::Rename, false},
    {TCommand::ReplaceToSelectNodeFromClipBoardByIDs,
     "Переместить объекты в папку по списку ID из буффера обмена", "Ctrl+M",
     TAction::ReplaceToSelectNodeFromClipBoardByIDs, false},
    {TCommand::RemoveSelect, "Удалить", "Del", TAction::RemoveSelect, false},
    {TCommand::SelectAll, "Выделить всё", "Ctrl+A", std::nullopt, true},
    {TCommand::SelectAllObjects, "Выделить все отображаемые объекты", "Ctrl+Shift+A", std::nullopt,
     true},
    {TCommand::SelectObjectsOfGroup, "Выделить отображаемые объекты выбранной группы", "Ctrl+Alt+A",
     std::nullopt, true},
    {TCommand::CopyToClipBoard, "Копировать в буфер", "Ctrl+C", TAction::CopyToClipBoard, false},
    {TCommand::PasteFromClipBoard, "Вставить из буффера", "Ctrl+V", TAction::PasteFromClipBoard,
     false},
    {TCommand::ChangeBrushing, "Изменить цвет фона объектов", "F11", std::nullopt, false},
    {TCommand::RestoreBrushing, "Восстановить фон объектов", "F12", std::nullopt, false},
    {TCommand::SetUniverseInternPort, "Назначить уникальные внутренние порты  объектам", "",
     TAction::SetUniverseInternPort, false},
    {TCommand::UserPassword, "Пароль пользователя", "", std::nullopt, false},
    {TCommand::Refresh, "Обновить", "Ctrl+R", std::nullopt, true},
    {TCommand::ClearLog, "Очистить", "", TAction::ClearLog, true},
    {TCommand::FindAtLog, "Найти объект", "", std::nullopt, true},
    {TCommand::MarkForLogData, "Захватить объект для работы со фрейм-монитором", "", std::nullopt,
     true},
    {TCommand::StartSearch, "Начать поиск с начала", "Ctrl+F", std::nullopt, false},
    {TCommand::ContinueSearch, "Продолжить поиск", "F3", std::nullopt, false},
    {TCommand::FrameTreeNodeDataUserSend, "Передать данные", "", std::nullopt, true},
    {TCommand::StoreModemCmdLine, "Сохранить в файле строку", "", std::nullopt, true},
    {TCommand::StayOnTop, "Приложение поверх всех окон", "", std::nullopt, true},
    {TCommand::ReturnFromTrayIcon, "Показать", "", TAction::ReturnFromTrayIcon, true},
    {TCommand::BalloonEnabled, "Всплывающие сообщения", "", TAction::BalloonEnabled, true},
};

namespace {

// The "Вид" menu: captions in menu order, with the filter each chooses.
struct TViewEntry {
    const char* Caption;
    TXViewStyle Style;
};
// The position decides the shortcut: entry 0 gets Shift+F1, entry 11 Shift+F12. FViewActions uses
// the same positions, so RenderActions can compare the two side by side.
constexpr TViewEntry kViewEntries[12] = {
    {"Все объекты", vsTotal},
    {"Выделенный фрагмент дерева", vsSelected},
    {"Неизвестные объекты", vsUnknown},
    {"Объекты в неактивном состоянии", vsUnactive},
    {"Объекты в процессе дозвона", vsMarkPhoneBook},
    {"Объекты с подключениями только по внутренним портам", vsInternalActive},
    {"Объекты с подключениями только по внешним портам", vsExternalActive},
    {"Объекты с двусторонним подключением", vsBothConnection},
    {"Объекты с любым подключением", vsAnyConnection},
    {"Объекты выделенные цветом ", vsBgColor},
    {"Активные объекты, выделенные цветом", vsBgColorActive},
    {"Не активные объекты, не выделенные цветом", vsBleachedUnactive},
};

// A separator in a command list.
constexpr int kSeparator = -1;

// Lets commands stand in one list of ints together with kSeparator.
int C(TCommand command) {
    return static_cast<int>(command);
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A TColor has red in its lowest byte and blue in the third, the reverse of the usual RGB
// notation: 0x0000FF becomes QColor(255, 0, 0). The top byte is ignored.
QColor ColourOf(TColor colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// A report view of a log list or the object table.
QTableView* MakeReportView(QWidget* parent, const QString& accessibleName) {
    auto* view = new QTableView(parent);
    view->setAccessibleName(accessibleName);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // One height for all rows, taken from the font, so the view need not measure the contents of a
    // long table.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

}  // namespace

TMainWindow::TMainWindow(TConsoleModel& model, TCSRProjectFile& project,
                         TServerController& controller, TMessageBoxes& boxes, TConsoleHost& host)
    : FModel(model),
      FProject(project),
      FController(controller),
      FBoxes(boxes),
      FHost(host),
      FViews(model) {
    setWindowTitle(Text(kCaption));
    setWindowIcon(TConsoleIcons::Program());
    // Message boxes opened from here on belong to this window.
    FBoxes.SetParent(this);
    // The order matters: menus, the send button and the tray menu look up the actions made first,
    // and the tray's balloons may need the status panels made in MakeCentre.
    MakeActions();
    MakeMenus();
    MakeCentre();
    MakeTray();
    // The signal belongs to the application, which outlives the window. The connection is kept so
    // that the destructor can cut it before the widgets go.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget*, QWidget* now) { FocusChanged(now); });
    resize(1000, 700);
}

TMainWindow::~TMainWindow() {
    // The widgets below go only after this part of the window: what they and the application
    // signal while going must not reach it any more.
    disconnect(FFocusConnection);
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
    // The model outlives the window, and these two callbacks capture it.
    FModel.ManagerPanel.SetOnChange({});
    FModel.TrayIcon.SetOnBalloon({});
}

void TMainWindow::MakeActions() {
    for (const TCommandInfo& info : kCommands) {
        auto* action = new QAction(Text(info.Caption), this);
        if (*info.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(info.Shortcut)));
        // A command not served stays disabled for good, since RenderActions passes over it; its
        // shortcut then does nothing either.
        action->setEnabled(info.Served);
        const TCommand command = info.Command;
        // Uses triggered, which setChecked does not send, so updating a check mark in
        // RenderActions does not run the command.
        connect(action, &QAction::triggered, this, [this, command] {
            // Nothing a command throws may leave the event loop.
            try {
                Run(command);
            } catch (const std::exception& e) {
                FBoxes.Error(QString::fromUtf8(e.what()));
            }
        });
        FActions[command] = action;
    }
    // Qt flips a checkable action before it sends triggered, so Run already sees the new state of
    // StayOnTop.
    FActions[TCommand::StayOnTop]->setCheckable(true);
    FActions[TCommand::BalloonEnabled]->setCheckable(true);
    FActions[TCommand::OpenFile]->setIcon(
        QIcon::fromTheme("document-open", style()->standardIcon(QStyle::SP_DialogOpenButton)));
    FActions[TCommand::Save]->setIcon(
        QIcon::fromTheme("document-save", style()->standardIcon(QStyle::SP_DialogSaveButton)));
    FActions[TCommand::StartServer]->setIcon(
        QIcon::fromTheme("media-playback-start", style()->standardIcon(QStyle::SP_MediaPlay)));
    FActions[TCommand::StopServer]->setIcon(
        QIcon::fromTheme("media-playback-stop", style()->standardIcon(QStyle::SP_MediaStop)));
    FActions[TCommand::StayOnTop]->setIcon(
        QIcon::fromTheme("go-top", style()->standardIcon(QStyle::SP_TitleBarShadeButton)));
    for (size_t i = 0; i < std::size(kViewEntries); ++i) {
        auto* action = new QAction(Text(kViewEntries[i].Caption), this);
        // The entries are in no exclusive group. A click flips just the one clicked, and
        // RenderActions then sets all the marks from the filter in force.
        action->setCheckable(true);
        action->setShortcut(QKeySequence(QString("Shift+F%1").arg(i + 1)));
        const TXViewStyle style = kViewEntries[i].Style;
        // Only asks for the filter. The marks follow when RenderActions reads it back, at the
        // latest when the menu opens.
        connect(action, &QAction::triggered, this, [style] { TConsoleViews::SetViewStyle(style); });
        FViewActions[i] = action;
    }
}

// The menus share the action objects, so enabling or checking a command once shows wherever it
// appears.
void TMainWindow::AddCommands(QMenu* menu, std::initializer_list<int> commands) const {
    for (const int command : commands) {
        if (command == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(FActions.at(static_cast<TCommand>(command)));
    }
}

void TMainWindow::MakeMenus() {
    QMenuBar* bar = menuBar();
    AddCommands(bar->addMenu(Text("Файл")),
                {C(TCommand::CreateNewFile), C(TCommand::OpenFile), kSeparator, C(TCommand::Save),
                 C(TCommand::SaveAs), kSeparator, C(TCommand::Exit)});
    QMenu* server = bar->addMenu(Text("Сервер"));
    AddCommands(
        server,
        {C(TCommand::ServerTest), kSeparator, C(TCommand::StartServer), C(TCommand::StopServer),
         kSeparator, C(TCommand::ParamsServer), kSeparator, C(TCommand::ManualPhoneCall),
         kSeparator, C(TCommand::CloseByServer), C(TCommand::CloseByClient),
         C(TCommand::CloseIntern), C(TCommand::SendCmdFromFile), kSeparator,
         C(TCommand::ListenEnabledInternSocket), C(TCommand::ListenDisabledInternSocket)});
    // Without a tray host the tray menu's own command is reachable from the window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        AddCommands(server, {kSeparator, C(TCommand::BalloonEnabled)});
    FViewMenu = bar->addMenu(Text("Вид"));
    for (QAction* action : FViewActions) FViewMenu->addAction(action);
    // Brings the marks up to date at the moment the menu opens, without waiting for the next
    // Render.
    connect(FViewMenu, &QMenu::aboutToShow, this, [this] { RenderActions(); });
    AddCommands(bar->addMenu(Text("Помощь")),
                {C(TCommand::Admin), kSeparator, C(TCommand::About), C(TCommand::Restart)});

    QToolBar* tools = addToolBar(Text("Панель инструментов"));
    tools->setObjectName("ToolBar1");
    tools->setMovable(false);
    tools->addAction(FActions.at(TCommand::OpenFile));
    tools->addAction(FActions.at(TCommand::Save));
    tools->addSeparator();
    tools->addAction(FActions.at(TCommand::StartServer));
    tools->addAction(FActions.at(TCommand::StopServer));
    tools->addSeparator();
    tools->addAction(FActions.at(TCommand::StayOnTop));
    // Shortcuts of commands that are in no menu of the menu bar work all the same.
    for (const TCommand c :
         {TCommand::ParamsObject, TCommand::AddNewGroup, TCommand::AddNewObject, TCommand::Rename,
          TCommand::ReplaceToSelectNodeFromClipBoardByIDs, TCommand::RemoveSelect,
          TCommand::SelectAll, TCommand::SelectAllObjects, TCommand::SelectObjectsOfGroup,
          TCommand::CopyToClipBoard, TCommand::PasteFromClipBoard, TCommand::ChangeBrushing,
          TCommand::RestoreBrushing, TCommand::Refresh, TCommand::StartSearch,
          TCommand::ContinueSearch})
        addAction(FActions.at(c));
}

// Builds one tab page: an optional widget above, the log view, an optional widget below. The view
// and its model are returned through the first two references into the window's members; the
// caller puts the returned page into the tabs, which take ownership.
QWidget* TMainWindow::MakeLogPage(QTableView*& view, TLogListModel*& model, TLogList& list,
                                  const char* textCaption, const char* accessibleName,
                                  QWidget* below, QWidget* above) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (above) layout->addWidget(above);
    model = new TLogListModel(list, Text(textCaption), this);
    view = MakeReportView(page, Text(accessibleName));
    view->setModel(model);
    view->setColumnWidth(0, 128);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(view);
    if (below) layout->addWidget(below);
    // Plain pointers for the lambdas below: view and list are reference parameters, and the
    // lambdas run long after this call has returned.
    QTableView* shown = view;
    TLogList* rows = &list;
    // Scrolls only while the list wants its newest row followed, so an operator reading older rows
    // is not pulled away from them.
    connect(model, &QAbstractItemModel::rowsInserted, view, [shown, rows] {
        if (rows->FollowNewest()) shown->scrollToBottom();
    });
    // Gives the rules the list together with the row number, as the same handler serves all three
    // logs.
    connect(view, &QAbstractItemView::doubleClicked, this, [this, rows](const QModelIndex& index) {
        FViews.FindAtLog(*rows, static_cast<size_t>(index.row()));
    });
    return page;
}

void TMainWindow::MakeCentre() {
    FTreeModel = new TGroupTreeModel(FModel.Tree, this);
    FTree = new QTreeView;
    FTree->setAccessibleName(Text("Группы объектов"));
    FTree->setHeaderHidden(true);
    FTree->setModel(FTreeModel);
    // A double click belongs to the rules through TreeDoubleClicked; expanding on its own would
    // act a second time.
    FTree->setExpandsOnDoubleClick(false);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses arrive at the view itself, mouse events at its viewport, so eventFilter has to
    // watch both. The same holds for the object table.
    FTree->installEventFilter(this);
    FTree->viewport()->installEventFilter(this);
    // The signal comes from mouse clicks only, so setting the current index in RenderTree does not
    // reach the rules. The node is selected first because TreeClicked has no argument to name it.
    connect(FTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        FModel.Tree.Select(TGroupTreeModel::NodeOf(index));
        FViews.TreeClicked();
    });
    connect(FTree, &QTreeView::doubleClicked, this, [this] { FViews.TreeDoubleClicked(); });
    // An open or closed group shows its picture; the model's state follows the operator's.
    connect(FTree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // RenderTree opens and closes branches too and causes this same signal. FRendering keeps
        // that from being written back, while the picture is refreshed in either case.
        if (TTreeNode* node = TGroupTreeModel::NodeOf(index); node && !FRendering)
            node->SetExpanded(true);
        FTreeModel->ImageChanged(index);
    });
    connect(FTree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (TTreeNode* node = TGroupTreeModel::NodeOf(index); node && !FRendering)
            node->SetExpanded(false);
        FTreeModel->ImageChanged(index);
    });

    FTableModel = new TObjectTableModel(FModel.Table, this);
    // Only notes that the table changed. The next Render then carries the selection over once,
    // however many changes came before it.
    FTableModel->SetOnChanged([this] { FTableChanged = true; });
    FTable = MakeReportView(nullptr, Text("Объекты"));
    FTable->setModel(FTableModel);
    FTable->setContextMenuPolicy(Qt::CustomContextMenu);
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->installEventFilter(this);
    FTable->viewport()->installEventFilter(this);
    // Widths to start with; ApplyLayout replaces those for which the settings hold a positive
    // width.
    const int widths[kObjectColumnCount] = {129, 127, 127, 100, 127, 127, 128};
    for (int column = 0; column < kObjectColumnCount; ++column)
        FTable->setColumnWidth(column, widths[column]);
    connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                TableSelectionChanged(selected, deselected);
            });
    // A press reaches the rules once the view has selected its row, as the rules expect.
    connect(FTable, &QTableView::pressed, this, [this](const QModelIndex& index) {
        // The signal does not tell which button was pressed, so the application's current button
        // state is asked.
        const bool right = QGuiApplication::mouseButtons() & Qt::RightButton;
        if (right) FTable->setCurrentIndex(index);
        FViews.TableMouseDown(static_cast<size_t>(index.row()), right);
        // The press may have chosen another object, so its label and traffic header are shown at
        // once and not at the next Render.
        RenderLabel();
        RenderFrameHeader();
    });
    connect(FTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        FViews.TableRowActivated(static_cast<size_t>(index.row()));
    });

    // The order of the tabs is relied on by number elsewhere: 0 is the event log, 1 the frame
    // monitor, 2 the modem log. LogView, TestServerPorts and the two places that set
    // ModemPanelVisible have to change with it.
    FTabs = new QTabWidget;
    FTabs->setAccessibleName(Text("Журналы"));
    FTabs->addTab(
        MakeLogPage(FEventLog, FEventLogModel, FModel.EventLog, "Событие", "Журнал событий"),
        Text("Лог"));
    auto* frameInput = new QWidget;
    auto* inputLayout = new QHBoxLayout(frameInput);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    FFrameInput = new QLineEdit;
    FFrameInput->setAccessibleName(Text("Данные для объекта"));
    FFrameInput->setPlaceholderText(Text("Байты в шестнадцатеричном виде, например FD 08 1F"));
    auto* send = new QToolButton;
    // The button takes its caption, enabled state and effect from the action, and Enter in the
    // input line triggers that same action.
    send->setDefaultAction(FActions.at(TCommand::FrameTreeNodeDataUserSend));
    send->setToolButtonStyle(Qt::ToolButtonTextOnly);
    inputLayout->addWidget(FFrameInput);
    inputLayout->addWidget(send);
    FFrameInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FFrameInput, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowCommandLineMenu(FFrameInput, at); });
    connect(FFrameInput, &QLineEdit::returnPressed,
            FActions.at(TCommand::FrameTreeNodeDataUserSend), &QAction::trigger);
    FFrameHeader = new QLabel;
    FFrameHeader->setAccessibleName(Text("Обмен выбранного объекта"));
    // Plain text keeps Qt from reading characters of the header as markup.
    FFrameHeader->setTextFormat(Qt::PlainText);
    // Starts hidden; RenderFrameHeader shows it once there is a text.
    FFrameHeader->setVisible(false);
    FTabs->addTab(MakeLogPage(FFrameMonitor, FFrameModel, FModel.FrameMonitor, "Данные",
                              "Фрейм-монитор", frameInput, FFrameHeader),
                  Text("Фрейм-монитор"));
    FTabs->addTab(MakeLogPage(FModemLog, FModemModel, FModel.ModemLog, "Событие", "Журнал модемов"),
                  Text("Модем"));
    auto* search = new QLabel(Text("Поиск объектов по признакам"));
    search->setAlignment(Qt::AlignCenter);
    search->setEnabled(false);
    FTabs->addTab(search, Text("Поиск"));
    auto* manager = new QSplitter(Qt::Vertical);
    FManagerList = new QListWidget;
    FManagerList->setAccessibleName(Text("Подключения диспетчерской службы"));
    FManagerText = new QPlainTextEdit;
    FManagerText->setReadOnly(true);
    FManagerText->setAccessibleName(Text("Обмен с диспетчерской службой"));
    manager->addWidget(FManagerList);
    manager->addWidget(FManagerText);
    // A few connections, much text.
    manager->setSizes({100, 300});
    FTabs->addTab(manager, Text("Дисп. порт"));
    connect(FTabs, &QTabWidget::currentChanged, this,
            [this](int tab) { FModel.ModemPanelVisible = tab == 2; });
    // RenderManager sets the current row itself, and the guard keeps that from coming back as a
    // choice of the operator.
    connect(FManagerList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FRendering) FModel.ManagerPanel.Select(row);
    });
    FModel.ManagerPanel.SetOnChange([this] { RenderManager(); });

    FLabel = new QLabel;
    FLabel->setAccessibleName(Text("Выбранный объект"));
    // A QLabel has no signal for a double click, so eventFilter picks it up.
    FLabel->installEventFilter(this);
    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(FTabs);
    lowerLayout->addWidget(FLabel);
    // ApplyLayout uses the same 266 as the least height of this part.
    lower->setMinimumHeight(266);

    FUpperLower = new QSplitter(Qt::Vertical);
    FUpperLower->addWidget(FTable);
    FUpperLower->addWidget(lower);
    // Without this the operator could drag the table or the tabs down to nothing.
    FUpperLower->setChildrenCollapsible(false);
    FLeftRight = new QSplitter(Qt::Horizontal);
    FLeftRight->addWidget(FTree);
    FLeftRight->addWidget(FUpperLower);
    FLeftRight->setChildrenCollapsible(false);
    // When the window grows, the extra width goes to the table and the tabs and the tree keeps its
    // own.
    FLeftRight->setStretchFactor(1, 1);
    FTree->setMinimumWidth(31);
    lower->setMinimumWidth(31);
    setCentralWidget(FLeftRight);

    for (size_t i = 0; i < FPanels.size(); ++i) {
        FPanels[i] = new QLabel;
        FPanels[i]->setAccessibleName(Text("Панель состояния %1").arg(i + 1));
        FPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Only the last panel stretches, over whatever room the others leave.
        statusBar()->addWidget(FPanels[i], i + 1 == FPanels.size() ? 1 : 0);
    }
    // A double click may hit the bar between panels or a panel itself, so both are watched.
    statusBar()->installEventFilter(this);
    for (QLabel* panel : FPanels) panel->installEventFilter(this);
    // Comes last because it attaches menus to the views made above.
    MakePopupMenus();
}

void TMainWindow::MakePopupMenus() {
    const std::initializer_list<int> tableCommands = {
        C(TCommand::ParamsObject),
        C(TCommand::AddNewGroup),
        C(TCommand::AddNewObject),
        C(TCommand::GroupObjConfig),
        C(TCommand::Rename),
        C(TCommand::ReplaceToSelectNodeFromClipBoardByIDs),
        C(TCommand::RemoveSelect),
        kSeparator,
        C(TCommand::SelectAll),
        C(TCommand::SelectAllObjects),
        C(TCommand::SelectObjectsOfGroup),
        kSeparator,
        C(TCommand::CopyToClipBoard),
        C(TCommand::PasteFromClipBoard),
        kSeparator,
        C(TCommand::ChangeBrushing),
        C(TCommand::RestoreBrushing),
        kSeparator,
        C(TCommand::ManualPhoneCall),
        kSeparator,
        C(TCommand::CloseByServer),
        C(TCommand::CloseByClient),
        C(TCommand::CloseIntern),
        C(TCommand::SendCmdFromFile),
        kSeparator,
        C(TCommand::ListenEnabledInternSocket),
        C(TCommand::ListenDisabledInternSocket),
        C(TCommand::SetUniverseInternPort),
        C(TCommand::UserPassword),
        kSeparator,
        C(TCommand::Refresh)};
    auto* table = new QMenu(this);
    AddCommands(table, tableCommands);
    // The tree's menu is the table's without the group configuration, the three selection
    // commands and the two colour commands.
    auto* tree = new QMenu(this);
    // Kept as a set of exceptions, so a command added to the table's list appears in the tree's
    // menu as well unless it is named here.
    const std::set<int> tableOnly = {
        C(TCommand::GroupObjConfig),   C(TCommand::SelectAll),
        C(TCommand::SelectAllObjects), C(TCommand::SelectObjectsOfGroup),
        C(TCommand::ChangeBrushing),   C(TCommand::RestoreBrushing)};
    for (const int command : tableCommands) {
        if (tableOnly.contains(command)) continue;
        const QList<QAction*> added = tree->actions();
        // Leaving commands out can bring two separators together. After Delete come a separator,
        // the three dropped selection commands and another separator; only the first of the two is
        // added.
        if (command == kSeparator && !added.isEmpty() && added.back()->isSeparator()) continue;
        AddCommands(tree, {command});
    }
    auto* logs = new QMenu(this);
    AddCommands(logs, {C(TCommand::CopyToClipBoard), C(TCommand::SelectAll), kSeparator,
                       C(TCommand::Refresh), kSeparator, C(TCommand::ClearLog), kSeparator,
                       C(TCommand::FindAtLog)});
    auto* managerText = new QMenu(this);
    AddCommands(managerText, {C(TCommand::SelectAll), C(TCommand::CopyToClipBoard), kSeparator,
                              C(TCommand::ClearLog)});
    // Opening the table's or the tree's menu chooses the monitored object first.
    const auto popup = [this](QWidget* view, QMenu* menu, bool choose) {
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view, menu, choose](const QPoint& at) {
                    // The order matters: choosing the monitored object changes the label, the
                    // header and possibly the commands' states, and these are brought up to date
                    // before the menu is seen.
                    if (choose) FViews.ChooseMonitoredObject();
                    RenderLabel();
                    RenderFrameHeader();
                    RenderActions();
                    menu->popup(view->mapToGlobal(at));
                });
    };
    popup(FTable, table, true);
    popup(FTree, tree, true);
    // The three logs share one menu. Its commands find the log they are meant for through the
    // keyboard focus, in FocusedLogView.
    for (QTableView* view : {FEventLog, FFrameMonitor, FModemLog}) popup(view, logs, false);
    FManagerText->setContextMenuPolicy(Qt::CustomContextMenu);
    popup(FManagerText, managerText, false);
}

void TMainWindow::MakeTray() {
    FTray = new QSystemTrayIcon(TConsoleIcons::Program(), this);
    auto* menu = new QMenu(this);
    AddCommands(menu, {C(TCommand::ReturnFromTrayIcon), C(TCommand::StartServer),
                       C(TCommand::StopServer), C(TCommand::BalloonEnabled), C(TCommand::Exit)});
    FTray->setContextMenu(menu);
    connect(FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single click only posts a hint to the log box, marked as a balloon; bringing
                // the window back takes a double click or a click on a balloon.
                if (reason == QSystemTrayIcon::Trigger)
                    AddToLogBox("Щёлкните мышью, чтобы увидеть окно программы.", lbBalloonInfo);
                if (reason == QSystemTrayIcon::DoubleClick) ReturnFromTray();
            });
    connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] { ReturnFromTray(); });
    // Set after the tray icon exists, since ShowBalloon uses it. The destructor takes the callback
    // away again.
    FModel.TrayIcon.SetOnBalloon(
        [this](const std::string& text, bool error) { ShowBalloon(text, error); });
    FTray->show();
}

void TMainWindow::ShowBalloon(const std::string& text, bool error) {
    // Both are asked, as a desktop may show tray icons and yet have no messages for them.
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        FTray->showMessage(Text("Сервер идентификации"), QString::fromStdString(text),
                           error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
        return;
    }
    // Without a tray host the balloon's text goes to the last panel of the status bar.
    FPanels.back()->setText(QString::fromStdString(text));
}

// Carries out one command. It may throw: the handler connected in MakeActions catches standard
// exceptions and shows their text, so the cases need no handling of their own.
void TMainWindow::Run(TCommand command) {
    switch (command) {
        case TCommand::CreateNewFile:
            FHost.NewProject();
            return;
        case TCommand::OpenFile: {
            const QString name = FBoxes.AskOpenFile(QString::fromStdString(FProject.FileName()));
            // An empty name means that the dialog was cancelled.
            if (!name.isEmpty()) FHost.OpenProject(name.toStdString());
            return;
        }
        case TCommand::Save:
        case TCommand::SaveAs:
            SaveProject(command == TCommand::SaveAs);
            return;
        case TCommand::Exit:
            ExitApplication();
            return;
        case TCommand::ServerTest:
            TestServerPorts();
            return;
        case TCommand::CloseByServer:
        case TCommand::CloseByClient:
        case TCommand::CloseIntern: {
            const TCloseCommand close =
                command == TCommand::CloseIntern     ? TCloseCommand::CloseIntern
                : command == TCommand::CloseByServer ? TCloseCommand::CloseByServer
                                                     : TCloseCommand::CloseByClient;
            // What the table's parent row stands for differs between the commands: SelectedGroup
            // here, Ignored for the listening commands and ParentGroup for a command file.
            // FModel.Focus tells whether the tree or the table is meant.
            CloseConnections(close,
                             FViews.SelectedObjects(TParentRow::SelectedGroup, FModel.Focus));
            return;
        }
        case TCommand::ListenEnabledInternSocket:
        case TCommand::ListenDisabledInternSocket:
            SetInternPortsListened(FViews.SelectedObjects(TParentRow::Ignored, FModel.Focus),
                                   command == TCommand::ListenEnabledInternSocket);
            return;
        case TCommand::SendCmdFromFile:
            SendCommandFile();
            return;
        case TCommand::FrameTreeNodeDataUserSend:
            // The line is replaced by what the call returns, so the callee decides what is left in
            // the input after sending.
            FFrameInput->setText(QString::fromStdString(
                FrameTreeNodeDataUserSend(FFrameInput->text().toStdString())));
            return;
        case TCommand::StartServer:
            StartServer(&FController);
            return;
        case TCommand::StopServer:
            StopServer(&FController);
            return;
        case TCommand::About:
            FBoxes.About(Text(kCaption));
            return;
        case TCommand::Restart:
            FHost.Restart();
            return;
        case TCommand::SelectAll:
            // One shortcut serves several widgets, so the one with the focus decides. With the
            // focus elsewhere nothing is selected.
            if (FManagerText->hasFocus())
                FManagerText->selectAll();
            else if (QTableView* view = FocusedLogView())
                view->selectAll();
            else if (FTable->hasFocus())
                FTable->selectAll();
            return;
        case TCommand::SelectAllObjects:
            // The rules change the selection in the model only; Render carries it to the view at
            // once.
            FViews.SelectAllObjects();
            Render();
            return;
        case TCommand::SelectObjectsOfGroup:
            FViews.SelectObjectsOfGroup();
            Render();
            return;
        case TCommand::Refresh:
            // Sorting comes before the refresh, so the rebuilt rows already follow the new order,
            // and only if the project wants sorted data.
            if (FProject.SortData) FModel.Tree.AlphaSort();
            TConsoleViews::RequestRefresh();
            return;
        case TCommand::ClearLog:
            if (FManagerText->hasFocus()) {
                FModel.ManagerPanel.ClearText();
            } else if (QTableView* view = FocusedLogView()) {
                // The cast holds because MakeLogPage gives the log views a TLogListModel and
                // nothing else. Clearing the list itself lets the model follow through its
                // callback.
                static_cast<TLogListModel*>(view->model())->List().Clear();
            }
            return;
        case TCommand::FindAtLog:
            // Does the same as a double click on the log row, for the current row of the focused
            // log; without a current row there is nothing to look up.
            if (QTableView* view = FocusedLogView(); view && view->currentIndex().isValid()) {
                FViews.FindAtLog(static_cast<TLogListModel*>(view->model())->List(),
                                 static_cast<size_t>(view->currentIndex().row()));
            }
            return;
        case TCommand::StoreModemCmdLine:
            // The frame monitor's input line is the only command line of this window yet.
            if (FFrameInput->hasFocus())
                TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kFrameFile)
                    .Store(FFrameInput->text().toStdString());
            return;
        case TCommand::MarkForLogData:
            FViews.ChooseMonitoredObject();
            RenderLabel();
            RenderFrameHeader();
            return;
        case TCommand::StayOnTop:
            SetStayOnTop(FActions.at(TCommand::StayOnTop)->isChecked());
            return;
        case TCommand::ReturnFromTrayIcon:
            ReturnFromTray();
            return;
        case TCommand::BalloonEnabled:
            // The project holds the setting. It is flipped here, and RenderActions sets the check
            // mark from it, overriding the flip Qt made on the click.
            FProject.BalloonEnabled = !FProject.BalloonEnabled;
            RenderActions();
            return;
        default:
            return;
    }
}

void TMainWindow::SaveProject(bool asked) {
    // Runs before the name is asked for, so the settings are stored even if the dialog is then
    // cancelled.
    FHost.SaveSettings();
    // A project that still has this default name was never named by the operator, so a plain save
    // asks for a name as well.
    const fs::path unnamed = UserDataFolder() / "noname.csr";
    QString name = QString::fromStdString(FProject.FileName());
    if (asked || fs::path(FProject.FileName()) == unnamed) {
        name = FBoxes.AskSaveFile(name);
        if (name.isEmpty()) return;
    }
    if (FProject.WriteProject(name.toStdString())) {
        // The tray hint is the file name without folder and extension: "/data/north.csr" gives
        // "north".
        if (asked) FModel.TrayIcon.SetHint(fs::path(FProject.FileName()).stem().string());
        return;
    }
    // A write refused for lack of the administrator level says nothing.
    if (FProject.AdminLevel())
        FBoxes.Error(Text("Не удалось сохранить данные в файл ") +
                     QString::fromStdString(FProject.FileName()));
}

// Built afresh for each request, so it lists what the file holds at that moment, including a line
// stored just before.
void TMainWindow::ShowCommandLineMenu(QLineEdit* line, const QPoint& at) {
    auto* menu = new QMenu(this);
    // Frees the menu when it closes; otherwise each request would leave one behind until the
    // window goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<std::string> saved =
        TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kFrameFile).Lines();
    for (size_t i = 0; i < saved.size(); ++i) {
        QAction* entry =
            menu->addAction(QString::fromStdString(TSavedCommandLines::Caption(saved[i])));
        entry->setObjectName(QString("CmdLineMenuItem%1").arg(i));
        const QString text = QString::fromStdString(saved[i]);
        // Inserts at the cursor and replaces selected text, leaving the rest of the line as it is.
        // With the line as context, the connection ends if the line is destroyed.
        connect(entry, &QAction::triggered, line, [line, text] { line->insert(text); });
    }
    menu->addSeparator();
    connect(menu->addAction(Text("Копировать в буфер")), &QAction::triggered, line,
            &QLineEdit::copy);
    connect(menu->addAction(Text("Вставить из буффера")), &QAction::triggered, line,
            &QLineEdit::paste);
    menu->addSeparator();
    menu->addAction(FActions.at(TCommand::StoreModemCmdLine));
    menu->popup(line->mapToGlobal(at));
}

void TMainWindow::TestServerPorts() {
    // Tab 0 is the event log.
    FTabs->setCurrentIndex(0);
    // The registry must not change under the test: the tree and the table wait for it.
    FTree->setEnabled(false);
    FTable->setEnabled(false);
    // The test runs inside this call. The callback lets the window repaint and answer meanwhile,
    // which also means that other events can be handled before it returns.
    ServerPortTest(&FController, [] { QCoreApplication::processEvents(); });
    FTree->setEnabled(true);
    FTable->setEnabled(true);
}

void TMainWindow::SendCommandFile() {
    // The focus before the dialog decides which objects are meant.
    const TFocusedControl focus = FModel.Focus;
    const QString name = FBoxes.AskCommandFile(QString::fromStdString(FCommandFileName.Proposed()));
    if (name.isEmpty()) return;
    // Remembered as soon as it is chosen, so the next dialog can propose it even if the file
    // proves empty.
    FCommandFileName.Remember(name.toStdString());
    // No request comes back when the file holds nothing to send; the operator is told and nothing
    // is queued.
    const std::optional<std::string> request =
        CommandFileRequest(ReadCommandFile(name.toStdString()));
    if (!request) {
        FBoxes.Inform(Text("Файл пуст"));
        return;
    }
    QueueCommandRequest(FController.Messenger(), FProject, *request,
                        FViews.SelectedObjects(TParentRow::ParentGroup, focus));
}

void TMainWindow::ExitApplication() {
    // Asks only when there are changes and the administrator level that allows writing them.
    // Cancel leaves the program running, No goes on without saving.
    if (FProject.ChangeData() && FProject.AdminLevel()) {
        const auto answer =
            FBoxes.AskYesNoCancel(Text("Данные были изменены, но не сохранены. Сохранить?"));
        if (answer == TMessageBoxes::TAnswer::Cancel) return;
        if (answer == TMessageBoxes::TAnswer::Yes) {
            try {
                FProject.WriteProject();
            } catch (const std::exception& e) {
                FBoxes.Error(QString::fromUtf8(e.what()));
            }
        }
    }
    // Leads to closeEvent, which informs the host and ends the program.
    close();
}

void TMainWindow::ReturnFromTray() {
    // Showing alone may leave the window behind others, so it is also raised and activated. The
    // refresh asks for current contents after the time in the tray.
    showNormal();
    raise();
    activateWindow();
    TConsoleViews::RequestRefresh();
}

void TMainWindow::SetStayOnTop(bool value) {
    // Also called by ApplyLayout, where no click has set the mark. setChecked does not send
    // triggered, so Run is not entered again.
    FActions.at(TCommand::StayOnTop)->setChecked(value);
    // Qt hides a window when its flags change. The visibility is read beforehand, and only a
    // window that was visible is shown again, so applying the layout before the first showing does
    // not open it early.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, value);
    if (shown) show();
}

// The numbers are the tab positions set up in MakeCentre; the tabs without a log give null.
QTableView* TMainWindow::LogView(int tab) const {
    switch (tab) {
        case 0:
            return FEventLog;
        case 1:
            return FFrameMonitor;
        case 2:
            return FModemLog;
        default:
            return nullptr;
    }
}

// Null when no log has the focus, so callers must test the result.
QTableView* TMainWindow::FocusedLogView() const {
    for (QTableView* view : {FEventLog, FFrameMonitor, FModemLog}) {
        if (view->hasFocus()) return view;
    }
    return nullptr;
}

void TMainWindow::FocusChanged(QWidget* now) {
    // Widgets without a value of their own, such as the input line or the manager's text, count as
    // Other. A null widget, as when the application loses the focus, gives None.
    TFocusedControl focus = TFocusedControl::Other;
    if (now == FTree)
        focus = TFocusedControl::GroupTree;
    else if (now == FTable)
        focus = TFocusedControl::ObjectTable;
    else if (now == FEventLog)
        focus = TFocusedControl::EventLog;
    else if (now == FFrameMonitor)
        focus = TFocusedControl::FrameMonitor;
    else if (now == FModemLog)
        focus = TFocusedControl::ModemLog;
    else if (!now)
        focus = TFocusedControl::None;
    FModel.Focus = focus;
}

void TMainWindow::TableSelectionChanged(const QItemSelection& selected,
                                        const QItemSelection& deselected) {
    // Render sets the view's selection from the model; writing it back would mark the rows as
    // changed again.
    if (FRendering) return;
    TObjectTable& table = FModel.Table;
    // Only the rows that changed: a click in a table of 100 000 rows touches one or two.
    for (const auto& [ranges, value] :
         {std::pair{&deselected, false}, std::pair{&selected, true}}) {
        for (const QItemSelectionRange& range : *ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                // The view's ranges are checked against the model's current count, since
                // SetSelected itself does not check the index.
                if (static_cast<size_t>(row) < table.Count())
                    table.SetSelected(static_cast<size_t>(row), value);
            }
        }
    }
    const QModelIndex current = FTable->selectionModel()->currentIndex();
    // Selection and focus are stored before the rules are called, so TableRowSelected finds the
    // model in step with the view.
    table.SetFocusedRow(current.isValid() ? current.row() : -1);
    if (current.isValid()) FViews.TableRowSelected(static_cast<size_t>(current.row()));
}

// Carries the model into the widgets. The parts compare before they write, so calling it often
// costs little and does not disturb what the operator is doing.
void TMainWindow::Render() {
    FRendering = true;
    RenderTree();
    // The flag is taken and cleared in one step; without a change in the table the walk over its
    // rows is spared.
    if (std::exchange(FTableChanged, false)) RenderTableSelection();
    // Comes after the selection, because setting the current row can scroll the view, and the row
    // asked for should have the last word.
    RenderShownRow();
    RenderStatusBar();
    RenderLabel();
    RenderFrameHeader();
    RenderActions();
    const QString hint = QString::fromStdString(FModel.TrayIcon.Hint());
    // The tooltip is handed to the desktop only when it differs.
    if (FTray->toolTip() != hint) FTray->setToolTip(hint);
    FRendering = false;
}

void TMainWindow::RenderActions() {
    for (const TCommandInfo& info : kCommands) {
        QAction* action = FActions.at(info.Command);
        // Stays as MakeActions left it, disabled, whatever state the model computes.
        if (!info.Served) continue;
        // A served command without a state keeps the enabled state it got in MakeActions.
        if (info.State) {
            const TActionState& state = FModel.Actions[*info.State];
            action->setEnabled(state.Enabled);
            if (action->isCheckable()) action->setChecked(state.Checked);
        }
    }
    // Comes after the loop so that the project's own setting wins over the computed mark.
    FActions.at(TCommand::BalloonEnabled)->setChecked(FProject.BalloonEnabled);
    const TXViewStyle current = XViewStyle();
    for (size_t i = 0; i < FViewActions.size(); ++i)
        FViewActions[i]->setChecked(kViewEntries[i].Style == current);
}

void TMainWindow::RenderStatusBar() {
    const QFontMetrics metrics = statusBar()->fontMetrics();
    // Stops before the last panel, which carries balloon texts where there is no tray; writing to
    // it here would wipe them out.
    for (size_t i = 0; i + 1 < FPanels.size(); ++i) {
        const TStatusBar::TPanel& panel = FModel.StatusBar.Panel(i);
        const QString text = QString::fromStdString(panel.Text);
        // An unchanged text leaves the width alone too, so the panels do not jump about. For a new
        // one the greater width counts: a model width of 100 against a text of 90 pixels with an
        // average character of 7 gives 90 + 21 = 111.
        if (FPanels[i]->text() == text) continue;
        FPanels[i]->setText(text);
        // The model's width counts in its own font size; the screen's font may need more.
        FPanels[i]->setFixedWidth(std::max(
            panel.Width, metrics.horizontalAdvance(text) + 3 * metrics.averageCharWidth()));
    }
}

void TMainWindow::RenderLabel() {
    const TSelectObjectLabel& label = FModel.SelectObjectLabel;
    const QString text = QString::fromStdString(label.Text);
    const QColor colour = ColourOf(label.Color);
    // Compared with the tooltip because that holds the full text, while the label may show it
    // shortened in the middle.
    if (FLabel->toolTip() == text && FLabel->palette().color(QPalette::WindowText) == colour)
        return;
    // The least width of 100 keeps some of the text readable while the label has not been laid out
    // yet.
    FLabel->setToolTip(text);
    FLabel->setText(
        FLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(FLabel->width(), 100)));
    QPalette palette = FLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    FLabel->setPalette(palette);
}

void TMainWindow::RenderFrameHeader() {
    const TFrameMonitorHeader& header = FModel.FrameMonitorHeader;
    const QString text = QString::fromStdString(header.Text);
    if (FFrameHeader->text() == text) return;
    FFrameHeader->setText(text);
    FFrameHeader->setToolTip(QString::fromStdString(header.ToolTip));
    // Without a text the label is hidden and leaves its room to the log.
    FFrameHeader->setVisible(!text.isEmpty());
}

void TMainWindow::RenderTree() {
    // Open and closed groups as the model has them, then the selected node.
    std::vector<const TTreeNode*> pending;
    if (FModel.Tree.Top()) pending.push_back(FModel.Tree.Top());
    // Walks the tree with a stack of its own instead of recursion. The order of the visits does
    // not matter, as each node is compared only with its own item.
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        const QModelIndex index = FTreeModel->IndexOf(node);
        // Touches only branches that differ. The signals this causes meet FRendering and are not
        // stored in the nodes again.
        if (FTree->isExpanded(index) != node->Expanded())
            FTree->setExpanded(index, node->Expanded());
        for (const auto& child : node->Children()) pending.push_back(child.get());
    }
    // With no node selected the index is invalid, which clears the current item of the view.
    const QModelIndex selected = FTreeModel->IndexOf(FModel.Tree.Selected());
    if (selected != FTree->currentIndex()) FTree->setCurrentIndex(selected);
}

void TMainWindow::RenderTableSelection() {
    const TObjectTable& table = FModel.Table;
    QItemSelection selection;
    // One range for each run of selected rows.
    const auto select = [&](size_t first, size_t last) {
        selection.select(FTableModel->index(static_cast<int>(first), 0),
                         FTableModel->index(static_cast<int>(last), kObjectColumnCount - 1));
    };
    if (table.SelectedCount() > 0) {
        std::optional<size_t> runStart;
        // Starts at the first selected row. Rows 2, 3, 4 and 7 give the ranges 2 to 4 and 7 to 7.
        for (size_t row = static_cast<size_t>(table.FirstSelected()); row < table.Count(); ++row) {
            if (table.Row(row).Selected()) {
                if (!runStart) runStart = row;
            } else if (runStart) {
                select(*std::exchange(runStart, std::nullopt), row - 1);
            }
        }
        // A run that reaches the last row meets no unselected row to end it.
        if (runStart) select(*runStart, table.Count() - 1);
    }
    QItemSelectionModel* model = FTable->selectionModel();
    // Selecting anew only on a difference spares the view a needless repaint.
    if (model->selection() != selection)
        model->select(selection, QItemSelectionModel::ClearAndSelect);
    const ptrdiff_t focused = table.FocusedRow();
    // NoUpdate moves the current row without touching the selection just set. A focus of -1 leaves
    // the view's current row where it is.
    if (focused >= 0 && model->currentIndex().row() != focused)
        model->setCurrentIndex(FTableModel->index(static_cast<int>(focused), 0),
                               QItemSelectionModel::NoUpdate);
}

void TMainWindow::RenderShownRow() {
    const TObjectTable& table = FModel.Table;
    if (table.ShownRow() >= 0) {
        FTable->scrollTo(FTableModel->index(static_cast<int>(table.ShownRow()), 0));
        // A request counts once; left standing, it would pull the view back at each Render while
        // the operator scrolls.
        FModel.Table.SetShownRow(-1);
    }
}

void TMainWindow::RenderManager() {
    // The panel may report a change during a Render or at any other time, so the former value is
    // put back at the end and not simply false.
    const bool rendering = FRendering;
    FRendering = true;
    const TManagerPanel& panel = FModel.ManagerPanel;
    // The list is filled anew only when the number of connections differs.
    if (FManagerList->count() != static_cast<int>(panel.Count())) {
        FManagerList->clear();
        for (size_t i = 0; i < panel.Count(); ++i)
            FManagerList->addItem(QString::fromStdString(panel.Row(i).Caption));
    }
    FManagerList->setCurrentRow(static_cast<int>(panel.Selected()));
    QString text;
    for (const std::string& line : panel.Lines()) text += QString::fromStdString(line) + '\n';
    // Setting the text would lose the operator's selection and scroll position, so it is done only
    // for a new text; the cursor then goes to the end, where the newest lines are.
    if (FManagerText->toPlainText() != text) {
        FManagerText->setPlainText(text);
        FManagerText->moveCursor(QTextCursor::End);
    }
    FRendering = rendering;
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FModel.Visible = true;
    // A show event comes again after each return from the tray and after SetStayOnTop, but the
    // host is to hear of the first one only. Visible is already true when it does.
    if (!FShownOnce) {
        FShownOnce = true;
        FHost.FirstShown();
    }
    // Taken from the tab in front, as currentChanged is not sent just because the window appears.
    FModel.ModemPanelVisible = FTabs->currentIndex() == 2;
}

void TMainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    FModel.Visible = false;
}

void TMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Other changes and the way back from the minimized state need nothing more. The hiding below
    // is queued so that the window system's state change is finished first.
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Minimizing hides the window into the tray, where there is one to bring it back from.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // The host is informed while the window and its widgets still exist.
    FHost.Closing();
    event->accept();
    // A window hidden in the tray closes too: the program ends with it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Handles input for which the widgets have no fitting signal. Returning true ends an event here;
// the remaining ones go on to the base class, so hovering and right presses keep their usual
// effect as well.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter && (watched == FTree->viewport() || watched == FTable->viewport())) {
        // The view under the mouse takes the focus, and through FocusChanged the commands then
        // apply to it. The viewport receives the event, but its parent, the view, holds the focus.
        static_cast<QWidget*>(watched)->parentWidget()->setFocus();
    } else if (type == QEvent::MouseButtonPress && watched == FTree->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = FTree->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                FTree->setCurrentIndex(index);
                // A right press selects the node before the context menu opens, so the menu's
                // commands mean the node under the mouse. TreeClicked is not called, unlike for a
                // left click.
                FModel.Tree.Select(TGroupTreeModel::NodeOf(index));
            }
        }
    } else if (type == QEvent::KeyPress && watched == FTable) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = FTable->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            FViews.TableRowActivated(static_cast<size_t>(current.row()));
            // The key ends here, so the view does not act on it as well.
            return true;
        }
    } else if (type == QEvent::KeyPress && watched == FTree) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The view's current item can have been moved with the arrow keys, which send no
            // click, so the model is told of it before the rules run.
            FModel.Tree.Select(TGroupTreeModel::NodeOf(FTree->currentIndex()));
            FViews.TreeEnter();
            return true;
        }
    } else if (type == QEvent::MouseButtonDblClick && watched == FLabel) {
        FViews.LabelDoubleClicked();
        return true;
    } else if (type == QEvent::MouseButtonDblClick &&
               (watched == statusBar() ||
                std::find(FPanels.begin(), FPanels.end(), watched) != FPanels.end())) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is relative to the bar or to a panel, whichever got the event; window
        // coordinates make it comparable with the panels' edges.
        const QPoint inWindow =
            static_cast<QWidget*>(watched)->mapTo(this, mouse->position().toPoint());
        // The panels' widths on the screen decide which one is under the mouse.
        int right = 0;
        // Filter n belongs to status panel n; panels beyond these four have none.
        constexpr TXViewStyle kFilters[] = {vsTotal, vsExternalActive, vsUnknown, vsMarkPhoneBook};
        for (size_t panel = 0; panel < std::size(kFilters); ++panel) {
            right = FPanels[panel]->mapTo(this, QPoint(FPanels[panel]->width(), 0)).x();
            // Only right edges are compared, so a gap belongs to the panel after it. With edges at
            // 80 and 160, a double click at 100 is on the second panel and chooses
            // vsExternalActive.
            if (inWindow.x() < right) {
                TConsoleViews::SetViewStyle(kFilters[panel]);
                return true;
            }
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Expects the widgets to exist already. Missing or too small values are replaced by limits or
// leave the present layout alone.
void TMainWindow::ApplyLayout(const TAppSettings& settings) {
    if (settings.FormWidth && settings.FormHeight)
        resize(std::max(*settings.FormWidth, 400), std::max(*settings.FormHeight, 300));
    // The position is applied only when both coordinates are stored; otherwise the window system
    // places the window.
    if (settings.FormLeft && settings.FormTop) move(*settings.FormLeft, *settings.FormTop);
    for (int column = 0; column < kObjectColumnCount; ++column) {
        const int width = settings.ColumnWidths[static_cast<size_t>(column)];
        // Zero or less means that no width is stored, and the one from MakeCentre stays.
        if (width > 0) FTable->setColumnWidth(column, width);
    }
    // The tree gets its stored width and at least its minimum of 31. The max calls keep both
    // numbers positive, since a size of 0 would hide a splitter's part.
    FLeftRight->setSizes({std::max(settings.Panel3Width, 31), std::max(width() - 31, 1)});
    FUpperLower->setSizes(
        {std::max(settings.Panel1Height, 1), std::max(settings.Panel2Height, 266)});
    SetStayOnTop(settings.StayOnTop == 1);
}

// The counterpart of ApplyLayout; a value read there has to be written here under the same name,
// measured on the same widget.
void TMainWindow::StoreLayout(TAppSettings& settings) const {
    const QRect frame = geometry();
    settings.FormLeft = frame.x();
    settings.FormTop = frame.y();
    settings.FormWidth = frame.width();
    settings.FormHeight = frame.height();
    for (int column = 0; column < kObjectColumnCount; ++column)
        settings.ColumnWidths[static_cast<size_t>(column)] = FTable->columnWidth(column);
    // Panel3 is the tree, Panel1 the object table and Panel2 the part with the tabs and the label,
    // reached as the parent of the tabs. Panel4 is the splitter holding the last two.
    settings.Panel3Width = FTree->width();
    settings.Panel3Height = FTree->height();
    settings.Panel4Height = FUpperLower->height();
    settings.Panel1Width = FTable->width();
    settings.Panel1Height = FTable->height();
    settings.Panel2Height = FTabs->parentWidget()->height();
    // ApplyLayout takes only 1 for on.
    settings.StayOnTop = FActions.at(TCommand::StayOnTop)->isChecked() ? 1 : 0;
    settings.XViewStyle = XViewStyle();
}

}  // namespace identsrv
