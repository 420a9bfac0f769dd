/*
 * Builds the main window around the console model and turns the operator's actions into calls on
 * the command object. Commands from FActions enter Run(); those that answer with a TCommandReply
 * pass through Follow(), which asks the operator and feeds the answer back until nothing is left
 * to ask. In the other direction Render() copies the model's state into the panels, and the focus
 * and visibility handlers write theirs into the model. MakeCentre() must run before the tray, the
 * popup menus and the focus handler are used, because they reach the panels it creates.
 * ApplyLayout() and Layout() are counterparts, with FNormalPlace holding the unmaximized geometry
 * between them.
 */
#include "console/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "console/qt/AccessRoutes.h"
#include "console/qt/ClipboardRoute.h"
#include "console/qt/ConsoleIcons.h"
#include "console/qt/ConsoleMenus.h"
#include "console/qt/QtText.h"
#include "console/qt/ServerCommandRoutes.h"
#include "console/qt/dialogs/ObjectEditingRoute.h"
#include "console/qt/dialogs/ObjectParamsRoute.h"
#include "console/qt/panels/GroupTreePanel.h"
#include "console/qt/panels/LogTabs.h"
#include "console/qt/panels/LogView.h"
#include "console/qt/panels/ManagerTab.h"
#include "console/qt/panels/ModemTab.h"
#include "console/qt/panels/MonitoredLabel.h"
#include "console/qt/panels/ObjectTablePanel.h"
#include "console/qt/panels/SearchPanel.h"
#include "console/qt/panels/StatusBarPanel.h"
#include "console/qt/panels/TrayIcon.h"

namespace identsrv {

namespace {

// Maps a message box answer to the answer type of the commands. Ok has no counterpart there and
// falls into the default, so it counts as No.
TAnswer AnswerOf(TMessageBoxes::TAnswer answer) {
    switch (answer) {
        case TMessageBoxes::TAnswer::Yes:
            return TAnswer::Yes;
        case TMessageBoxes::TAnswer::Cancel:
            return TAnswer::Cancel;
        default:
            return TAnswer::No;
    }
}

}  // namespace

TMainWindow::TMainWindow(TConsoleModel& model, TConsoleCommands& commands, TMessageBoxes& boxes,
                         TConsoleDialogs& dialogs)
    : FModel(model),
      FCommands(commands),
      FBoxes(boxes),
      FDialogs(dialogs),
      FActions(
          this,
          [this](TCommand command) {
              // Nothing a command throws may leave the event loop.
              try {
                  Run(command);
              } catch (const std::exception& e) {
                  FBoxes.Error(QString::fromUtf8(e.what()));
              }
          },
          [this](TXViewStyle style) { FCommands.ChooseViewStyle(style); }) {
    setWindowTitle(Text(kCaption));
    setWindowIcon(TConsoleIcons::Program());
    // The boxes and dialogs are created before the window and only borrow it as parent, so that
    // their windows open over it.
    FBoxes.SetParent(this);
    FDialogs.SetParent(this);
    // The route is built anew on each call because it holds nothing between calls; the references
    // it takes belong to objects that the window also only borrows.
    FDialogs.SetFreePortPicker(
        [this] { return TObjectParamsRoute(FCommands, FBoxes, FDialogs).PickFreePort(); });
    QMenu* view = MakeMainMenus(*this, FActions);
    // Check marks and enabled states are brought up to date just before the menu appears, so it
    // does not depend on when the last Render() ran.
    connect(view, &QMenu::aboutToShow, this,
            [this] { FActions.Render(FModel.Actions, FCommands.ViewStyle()); });
    MakeCentre();
    FTray = new TTrayPanel(
        FModel.TrayIcon, MakeTrayMenu(this, FActions), this, [this] { FCommands.TrayClicked(); },
        [this] { ReturnFromTray(); },
        [this](const QString& text) { FStatusBar->ShowBalloon(text); });
    // Connected only after MakeCentre(), since FocusChanged() compares the new widget with the
    // panels and the logs of FTabs. The handle is kept for the destructor.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget*, QWidget* now) { FocusChanged(now); });
    resize(1000, 700);
}

TMainWindow::~TMainWindow() {
    // The widgets below go only after this part of the window: what they and the application
    // signal while going must not reach it any more.
    disconnect(FFocusConnection);
    // The search is recursive, so widgets nested in the splitters and tabs are silenced too, not
    // just direct children. Their lambdas capture this window.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// Creates the panels and nests them: the tree on the left, the table over the tabs and label on
// the right. Widgets made here without a parent get one when a layout, a splitter or the window
// takes them in, and are deleted with it; the raw pointers kept in the fields own nothing.
void TMainWindow::MakeCentre() {
    TConsoleViews& views = FCommands.Views();
    FTree = new TGroupTreePanel(FModel, views);
    // The callback lets the table have the label and the tabs redrawn without a full Render().
    FTable = new TObjectTablePanel(FModel, views, [this] { RenderMonitored(); });
    FTable->SetOnOpenParameters(
        [this] { TObjectParamsRoute(FCommands, FBoxes, FDialogs).EditSelected(); });
    FTabs = new TLogTabs(FModel, FCommands, FActions);
    FLabel = new TMonitoredLabel(FModel.SelectObjectLabel, views);
    FTabs->Modem()->SetHosts(FBoxes, FDialogs);
    FTabs->Search()->SetAskColor([this](TColor color) { return FDialogs.AskColor(color); });

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(FTabs);
    lowerLayout->addWidget(FLabel);
    // The tabs keep the height their controls need, the modem tab's signal lamps among them.
    lower->setMinimumHeight(std::max(266, lower->minimumSizeHint().height()));
    lower->setMinimumWidth(31);

    FUpperLower = new QSplitter(Qt::Vertical);
    FUpperLower->addWidget(FTable);
    FUpperLower->addWidget(lower);
    FUpperLower->setChildrenCollapsible(false);
    FLeftRight = new QSplitter(Qt::Horizontal);
    FLeftRight->addWidget(FTree);
    FLeftRight->addWidget(FUpperLower);
    FLeftRight->setChildrenCollapsible(false);
    // Only the right side has a stretch factor, so widening the window widens the table and the
    // tabs while the tree keeps its width.
    FLeftRight->setStretchFactor(1, 1);
    setCentralWidget(FLeftRight);

    FTree->SetEditing(FCommands.Editing(),
                      [this](const std::string& text) { FBoxes.Error(Text(text)); });
    FTable->SetEditing(FCommands.Editing());

    FStatusBar = new TStatusBarPanel(FModel.StatusBar, views);
    setStatusBar(FStatusBar);
    // Needs the table, the tree and the tabs to exist already, as does the clipboard route below,
    // which keeps to the same tabs.
    MakePopupMenus();
    FClipboard = std::make_unique<TClipboardRoute>(FCommands.Clipboard(), FBoxes, *FTabs);
}

void TMainWindow::MakePopupMenus() {
    // Opening the table's or the tree's menu chooses the monitored object first.
    const auto popup = [this](QWidget* view, QMenu* menu, bool choose) {
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view, menu, choose](const QPoint& at) {
                    if (choose) FCommands.Views().ChooseMonitoredObject();
                    // The label, the tabs and then the actions are rendered before the menu opens,
                    // so that its items reflect the object just chosen.
                    RenderMonitored();
                    FActions.Render(FModel.Actions, FCommands.ViewStyle());
                    // The signal gives the point in the view's own coordinates, while popup()
                    // expects screen coordinates.
                    menu->popup(view->mapToGlobal(at));
                });
    };
    popup(FTable, MakeTableMenu(this, FActions), true);
    popup(FTree, MakeTreeMenu(this, FActions), true);
    QMenu* logs = MakeLogMenu(this, FActions);
    // The logs share a single menu; a command chosen from it finds its log through FocusedLog(),
    // not through the menu.
    for (TLogView* view : FTabs->Logs()) popup(view, logs, false);
    popup(FTabs->Manager()->Text(), MakeManagerTextMenu(this, FActions), false);
}

// Dispatches one command. Cases whose handler returns a reply hand it to Follow() together with
// the command; the rest act directly or leave the work to a route, a panel or the command object.
// Exceptions are not caught here but in the callback given to FActions, which shows them as an
// error box. Commands without a case do nothing.
void TMainWindow::Run(TCommand command) {
    switch (command) {
        case TCommand::CreateNewFile:
            return Follow(FCommands.NewFile(), command);
        case TCommand::OpenFile:
            return Follow(FCommands.OpenFile(), command);
        case TCommand::Save:
        case TCommand::SaveAs:
            // Both commands share one path and differ in the flag alone: true asks for Save As,
            // false for a plain save.
            return Follow(FCommands.Save(command == TCommand::SaveAs), command);
        case TCommand::Exit:
            return Follow(FCommands.Exit(), command);
        case TCommand::ServerTest:
            return TestServerPorts();
        case TCommand::CloseByServer:
        case TCommand::CloseByClient:
        case TCommand::CloseIntern:
            return Follow(FCommands.CloseConnections(command), command);
        case TCommand::ListenEnabledInternSocket:
        case TCommand::ListenDisabledInternSocket:
            return Follow(
                FCommands.ListenInternPorts(command == TCommand::ListenEnabledInternSocket),
                command);
        case TCommand::SendCmdFromFile:
            return Follow(FCommands.CommandFile(), command);
        case TCommand::FrameTreeNodeDataUserSend: {
            QLineEdit* input = FTabs->FrameInput();
            // The line typed goes to the commands, and whatever text they return replaces it in
            // the input.
            input->setText(Text(FCommands.SendFrameLine(input->text().toStdString())));
            return;
        }
        case TCommand::ParamsServer:
            return TServerCommandRoutes(FModel, FCommands, FBoxes, FDialogs).ParamsServer();
        case TCommand::GroupObjConfig:
            return TServerCommandRoutes(FModel, FCommands, FBoxes, FDialogs).GroupObjConfig();
        case TCommand::ManualPhoneCall:
            return TServerCommandRoutes(FModel, FCommands, FBoxes, FDialogs).ManualPhoneCall();
        case TCommand::StartServer:
            return FCommands.StartServer();
        case TCommand::StopServer:
            return FCommands.StopServer();
        case TCommand::About:
            return FBoxes.About(Text(kCaption));
        case TCommand::Restart:
            return FCommands.Host().Restart();
        case TCommand::SelectAll:
            return SelectAll();
        case TCommand::SelectAllObjects:
            FCommands.Views().SelectAllObjects();
            return Render();
        case TCommand::SelectObjectsOfGroup:
            FCommands.Views().SelectObjectsOfGroup();
            return Render();
        case TCommand::Refresh:
            return FCommands.Refresh();
        case TCommand::ClearLog:
            return ClearLog();
        case TCommand::FindAtLog:
            if (TLogView* view = FTabs->FocusedLog()) view->FindAtCurrentRow();
            return;
        case TCommand::StoreModemCmdLine:
            // The focused input decides which line is stored; with the focus in neither of them
            // nothing happens.
            if (FTabs->FrameInput()->hasFocus())
                FCommands.StoreFrameLine(FTabs->FrameInput()->text().toStdString());
            else if (FTabs->Modem()->CommandLine()->hasFocus())
                FCommands.StoreModemLine(FTabs->Modem()->CommandLine()->text().toStdString());
            return;
        case TCommand::MarkForLogData:
            FCommands.Views().ChooseMonitoredObject();
            return RenderMonitored();
        case TCommand::CopyToClipBoard:
            return FClipboard->Copy();
        case TCommand::PasteFromClipBoard:
            return FClipboard->Paste();
        case TCommand::ReplaceToSelectNodeFromClipBoardByIDs:
            return FClipboard->MoveByIdList();
        case TCommand::StayOnTop:
            // A checkable action has already switched its state when its command arrives, so
            // isChecked() is the new value, not the old one.
            return SetStayOnTop(FActions.Action(TCommand::StayOnTop)->isChecked());
        case TCommand::ReturnFromTrayIcon:
            return ReturnFromTray();
        case TCommand::Admin:
            return RunAdminPassword(FCommands, FDialogs, FBoxes);
        case TCommand::UserPassword:
            return RunUserPassword(FDialogs);
        case TCommand::AddNewObject:
        case TCommand::AddNewGroup:
        case TCommand::Rename:
        case TCommand::RemoveSelect:
        case TCommand::ChangeBrushing:
        case TCommand::RestoreBrushing:
        case TCommand::SetUniverseInternPort:
            // The route does its asking and editing in this call. Afterwards the tree gets the
            // keyboard focus back if the model counts it as focused, and a full Render() shows the
            // result without waiting for the next pass of the ring.
            TObjectEditingRoute(FCommands, FBoxes, FDialogs).Run(command);
            if (FModel.Focus == TFocusedControl::GroupTree) FTree->setFocus();
            return Render();
        case TCommand::AddModem:
        case TCommand::RemoveModem:
        case TCommand::ModemConfig:
        case TCommand::ListenModem:
        case TCommand::StopModem:
        case TCommand::ATH0:
        case TCommand::AT:
        case TCommand::ATE0:
        case TCommand::ATV1:
        case TCommand::AT_and_W:
        case TCommand::BreakUserCommand:
        case TCommand::ATD1:
        case TCommand::ATD2:
        case TCommand::ATDCSD1:
        case TCommand::ATDCSD2:
        case TCommand::ModemCmdLine:
            // The modem commands share one entry: the tab receives the command and tells them
            // apart itself.
            return FTabs->Modem()->Run(command);
        case TCommand::StartSearch:
            return Follow(FTabs->Search()->StartSearch(), command);
        case TCommand::ContinueSearch:
            return Follow(FTabs->Search()->ContinueSearch(), command);
        case TCommand::ParamsObject:
            return TObjectParamsRoute(FCommands, FBoxes, FDialogs).EditSelected();
        case TCommand::BalloonEnabled:
            FCommands.SwitchBalloons();
            // Only the actions are rendered here; the panels are left as they are.
            return FActions.Render(FModel.Actions, FCommands.ViewStyle());
        default:
            return;
    }
}

// Carries out a reply. An answer to a question goes back to the commands, and their next reply is
// followed by recursion, so several questions can come one after another. The original command
// travels along the chain: when a save is reached from Exit, the comparison with SaveAs gives
// false and SaveChosen() treats it as a plain save.
void TMainWindow::Follow(const TCommandReply& reply, TCommand command) {
    using TKind = TCommandReply::TKind;
    switch (reply.Kind) {
        case TKind::None:
            break;
        case TKind::AskYesNoCancel:
            return Follow(FCommands.ExitAnswered(AnswerOf(FBoxes.AskYesNoCancel(Text(reply.Text)))),
                          command);
        case TKind::AskOpenFile:
            // Ends the chain, as OpenChosen() gives no reply to follow.
            return FCommands.OpenChosen(FDialogs.AskOpenFile(Text(reply.Text)).toStdString());
        case TKind::AskSaveFile:
            return Follow(FCommands.SaveChosen(FDialogs.AskSaveFile(Text(reply.Text)).toStdString(),
                                               command == TCommand::SaveAs),
                          command);
        case TKind::AskCommandFile:
            return Follow(FCommands.CommandFileChosen(
                              FDialogs.AskCommandFile(Text(reply.Text)).toStdString()),
                          command);
        case TKind::Inform:
            FBoxes.Inform(Text(reply.Text));
            break;
        case TKind::Error:
            FBoxes.Error(Text(reply.Text));
            break;
    }
    // Reached only by the kinds that break out of the switch. The asking kinds return earlier, so
    // closing is decided by the last reply of a chain, and any text has been shown and dismissed
    // before the window closes.
    if (reply.Close) close();
}

// Selects everything in whichever view has the focus: the manager's text, a log or the object
// table. With the focus elsewhere nothing is selected.
void TMainWindow::SelectAll() {
    if (FTabs->Manager()->Text()->hasFocus())
        FTabs->Manager()->Text()->selectAll();
    else if (TLogView* view = FTabs->FocusedLog())
        view->selectAll();
    else if (FTable->hasFocus())
        FTable->selectAll();
}

// Clears the model's manager text or the list of the focused log instead of emptying the widget,
// which only displays it.
void TMainWindow::ClearLog() {
    if (FTabs->Manager()->Text()->hasFocus())
        FModel.ManagerPanel.ClearText();
    else if (TLogView* view = FTabs->FocusedLog())
        view->List().Clear();
}

// Runs the port test in this call, on the window's own thread. The callback handed over processes
// pending events, so the window repaints and reacts during the test; for that reason the tree and
// the table are disabled first.
void TMainWindow::TestServerPorts() {
    FTabs->setCurrentIndex(TLogTabs::kEventLogTab);
    // The registry must not change under the test: the tree and the table wait for it.
    FTree->setEnabled(false);
    FTable->setEnabled(false);
    FCommands.TestServerPorts([] { QCoreApplication::processEvents(); });
    FTree->setEnabled(true);
    FTable->setEnabled(true);
}

// showNormal() rather than show(), because a window sent to the tray by changeEvent() is still
// minimized and has to leave that state too.
void TMainWindow::ReturnFromTray() {
    showNormal();
    raise();
    activateWindow();
    TConsoleViews::RequestRefresh();
}

void TMainWindow::SetStayOnTop(bool value) {
    // Matters when the value comes from ApplyLayout(), where nobody clicked the action; from Run()
    // the action already has this state.
    FActions.Action(TCommand::StayOnTop)->setChecked(value);
    // Changing a window flag makes Qt hide the window, so its visibility is read beforehand and
    // restored afterwards. A window that was hidden stays hidden.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, value);
    if (shown) show();
}

// Translates the focused widget into the model's terms. The logs are told apart by their position
// in Logs(), so that order must match the one used here. A null widget means that nothing in the
// application has the focus, which gives None; a widget not listed gives Other.
void TMainWindow::FocusChanged(QWidget* now) {
    const auto& logs = FTabs->Logs();
    TFocusedControl focus = TFocusedControl::Other;
    if (now == FTree)
        focus = TFocusedControl::GroupTree;
    else if (now == FTable)
        focus = TFocusedControl::ObjectTable;
    else if (now == logs[0])
        focus = TFocusedControl::EventLog;
    else if (now == logs[1])
        focus = TFocusedControl::FrameMonitor;
    else if (now == logs[2])
        focus = TFocusedControl::ModemLog;
    else if (!now)
        focus = TFocusedControl::None;
    FModel.Focus = focus;
}

void TMainWindow::Render() {
    FTree->Render();
    FTable->Render();
    // The first fit waits until the table has rows, since widths measured on an empty table would
    // reflect the captions alone. It comes after the tree and the table have rendered, because it
    // measures them.
    if (FFitToContents && FModel.Table.Count() > 0) FitToContents();
    FStatusBar->Render();
    RenderMonitored();
    FActions.Render(FModel.Actions, FCommands.ViewStyle());
    FTray->Render();
}

void TMainWindow::FitToContents() {
    // Cleared first, so the fit happens once and later passes leave the widths the operator has
    // set.
    FFitToContents = false;
    // The columns before the comment as wide as their captions and texts, the names a little
    // wider for the names to come; the comment takes the rest.
    for (int column = 0; column + 1 < kObjectColumnCount; ++column)
        FTable->resizeColumnToContents(column);
    // A name column measured at 140 becomes 200; one measured at 260 stays 260.
    FTable->setColumnWidth(0, std::max(FTable->columnWidth(0), kFirstNameWidth));
    // Called through the base class because QAbstractItemView has sizeHintForColumn() public,
    // while QTreeView makes it protected.
    const QAbstractItemView& names = *FTree;
    // The tree gets its text width plus frame and scroll bar, but at most a third of the window.
    // With a hint of 240, a frame of 1 and a scroll bar of 17 that is 259; in a window 1200 wide,
    // a hint of 600 is cut to 400.
    const int tree = std::min(names.sizeHintForColumn(0) + 2 * FTree->frameWidth() +
                                  FTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                              width() / 3);
    const int total = FLeftRight->width();
    FLeftRight->setSizes({std::max(tree, 31), std::max(total - tree, 1)});
}

void TMainWindow::RenderMonitored() {
    FLabel->Render();
    FTabs->Render();
}

// Runs on every showing, including the return from the tray and the repeated show() in
// SetStayOnTop(). FShownOnce keeps the placing and the FirstShown() notice to the first one.
void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FCommands.Views().WindowShown();
    if (!FShownOnce) {
        FShownOnce = true;
        // Now that the window has its frame, all of it goes on the screen.
        if (!isMaximized()) KeepOnScreen();
        FCommands.Host().FirstShown();
    }
    FModel.ModemPanelVisible = FTabs->currentIndex() == TLogTabs::kModemTab;
}

void TMainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    KeepNormalPlace();
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    KeepNormalPlace();
}

// Called on every move and resize, but records only the normal state. Otherwise maximizing would
// overwrite the geometry that Layout() saves for a maximized window.
void TMainWindow::KeepNormalPlace() {
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        FNormalPlace = QRect(pos(), size());
}

void TMainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    FModel.Visible = false;
}

void TMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Minimizing hides the window into the tray, where there is one to bring it back from.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // The host is told while the window and its panels are still whole; the quit below is queued
    // and takes effect after this event is done.
    FCommands.Host().Closing();
    event->accept();
    // A window hidden in the tray closes too: the program ends with it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Applies a stored layout: size, place, panel sizes, then the remaining settings. The order
// counts, since centring uses the new size and KeepOnScreen() corrects the size and the place
// together.
void TMainWindow::ApplyLayout(const TWindowLayout& layout) {
    // A first start has no layout of its own yet: the panels fit what they show first.
    FFitToContents = !layout.Width || !layout.Height;
    if (FFitToContents)
        resize(kFirstStartSize);
    else
        resize(std::max(*layout.Width, 400), std::max(*layout.Height, 300));
    // Both coordinates are needed; with just one of them stored the window is centred.
    if (layout.Left && layout.Top) {
        move(*layout.Left, *layout.Top);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Where the window was is not known: the middle of the screen.
        const QRect room = screen->availableGeometry();
        // On a free area of 1920 by 1040 at the origin the centre is (959, 519), so a window of
        // 1200 by 760 goes to (359, 139).
        move(room.center() - QPoint(width() / 2, height() / 2));
    }
    KeepOnScreen();
    // Set directly, because a window not yet shown receives its move and resize events only later,
    // and Layout() may need the place before then.
    FNormalPlace = QRect(pos(), size());
    if (!FFitToContents) {
        for (int column = 0; column < kObjectColumnCount; ++column) {
            const int width = layout.ColumnWidths[static_cast<size_t>(column)];
            // A stored width of 0 or less leaves the column at its present width.
            if (width > 0) FTable->setColumnWidth(column, width);
        }
        FLeftRight->setSizes({std::max(layout.TreeWidth, 31), std::max(width() - 31, 1)});
        FUpperLower->setSizes({std::max(layout.TableHeight, 1), std::max(layout.LowerHeight, 266)});
    } else {
        // The table and the tabs share the height.
        FUpperLower->setSizes({height() / 2, height() / 2});
    }
    SetStayOnTop(layout.StayOnTop);
    FTabs->Search()->SetCriteria(layout.Search);
    // Maximizing comes last, so the size and place set above remain the ones the window returns
    // to. The other state bits are kept.
    if (layout.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainWindow::KeepOnScreen() {
    // The screen is found by the window's corner; if that lies on no screen, for example after a
    // monitor was unplugged, the primary one is used.
    QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // Before the window manager framed the window, a title bar and borders are reckoned with.
    QSize frame = frameGeometry().size() - size();
    if (frame.isNull()) {
        const int border = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        frame = QSize(border, border + style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    // The inside may take the free area less the frame: with 1920 by 1040 free and a frame of 16
    // by 39, at most 1904 by 1001. The window's minimum size wins over the screen's.
    resize(std::min(width(), std::max(room.width() - frame.width(), minimumWidth())),
           std::min(height(), std::max(room.height() - frame.height(), minimumHeight())));
    const QSize outside = size() + frame;
    // QRect::right() is the last column inside, hence the + 1. With a free width of 1920 from 0
    // and an outside width of 1216, x may run from 0 to 704. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow; a window too large for
    // the screen is then held at its left and top edges.
    move(std::clamp(x(), room.left(), std::max(room.left(), room.right() + 1 - outside.width())),
         std::clamp(y(), room.top(), std::max(room.top(), room.bottom() + 1 - outside.height())));
}

TWindowLayout TMainWindow::Layout() const {
    TWindowLayout layout;
    // The frame's corner places the window as move() does; the size is the inside's, as resize()
    // takes it. A maximized window keeps the place it returns to.
    layout.Maximized = isMaximized();
    const QRect place = layout.Maximized ? FNormalPlace : QRect(pos(), size());
    layout.Left = place.x();
    layout.Top = place.y();
    layout.Width = place.width();
    layout.Height = place.height();
    for (int column = 0; column < kObjectColumnCount; ++column)
        layout.ColumnWidths[static_cast<size_t>(column)] = FTable->columnWidth(column);
    layout.TreeWidth = FTree->width();
    layout.TreeHeight = FTree->height();
    layout.RightHeight = FUpperLower->height();
    layout.TableWidth = FTable->width();
    layout.TableHeight = FTable->height();
    // The parent of the tabs is the lower pane made in MakeCentre(), so this height includes the
    // monitored label under them.
    layout.LowerHeight = FTabs->parentWidget()->height();
    // Read from the action, which SetStayOnTop() keeps in step with the window flag.
    layout.StayOnTop = FActions.Action(TCommand::StayOnTop)->isChecked();
    layout.Search = FTabs->Search()->Criteria();
    return layout;
}

}  // namespace identsrv
