#include "console/qt/ConsoleMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace identsrv {

namespace {

using C = TCommand;
// An entry of a menu: a command, or a separator.
using TEntry = std::optional<TCommand>;
constexpr TEntry kSeparator = std::nullopt;

void AddCommands(QMenu* menu, const TConsoleActions& actions,
                 std::initializer_list<TEntry> entries) {
    for (const TEntry& entry : entries) {
        if (entry)
            menu->addAction(actions.Action(*entry));
        else
            menu->addSeparator();
    }
}

// The table's pop-up menu; the tree's leaves out some of it.
constexpr std::initializer_list<TEntry> kTableEntries = {
    C::ParamsObject,
    C::AddNewGroup,
    C::AddNewObject,
    C::GroupObjConfig,
    C::Rename,
    C::ReplaceToSelectNodeFromClipBoardByIDs,
    C::RemoveSelect,
    kSeparator,
    C::SelectAll,
    C::SelectAllObjects,
    C::SelectObjectsOfGroup,
    kSeparator,
    C::CopyToClipBoard,
    C::PasteFromClipBoard,
    kSeparator,
    C::ChangeBrushing,
    C::RestoreBrushing,
    kSeparator,
    C::ManualPhoneCall,
    kSeparator,
    C::CloseByServer,
    C::CloseByClient,
    C::CloseIntern,
    C::SendCmdFromFile,
    kSeparator,
    C::ListenEnabledInternSocket,
    C::ListenDisabledInternSocket,
    C::SetUniverseInternPort,
    C::UserPassword,
    kSeparator,
    C::Refresh,
};

}  // namespace

QMenu* MakeMainMenus(QMainWindow& window, const TConsoleActions& actions) {
    QMenuBar* bar = window.menuBar();
    AddCommands(
        bar->addMenu(QString::fromUtf8("Файл")), actions,
        {C::CreateNewFile, C::OpenFile, kSeparator, C::Save, C::SaveAs, kSeparator, C::Exit});
    QMenu* server = bar->addMenu(QString::fromUtf8("Сервер"));
    AddCommands(server, actions,
                {C::ServerTest, kSeparator, C::StartServer, C::StopServer, kSeparator,
                 C::ParamsServer, kSeparator, C::ManualPhoneCall, kSeparator, C::CloseByServer,
                 C::CloseByClient, C::CloseIntern, C::SendCmdFromFile, kSeparator,
                 C::ListenEnabledInternSocket, C::ListenDisabledInternSocket});
    // Without a tray host the tray menu's own command is reachable from the window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        AddCommands(server, actions, {kSeparator, C::BalloonEnabled});
    QMenu* view = bar->addMenu(QString::fromUtf8("Вид"));
    for (QAction* action : actions.ViewActions()) view->addAction(action);
    AddCommands(bar->addMenu(QString::fromUtf8("Помощь")), actions,
                {C::Admin, kSeparator, C::About, C::Restart});

    QToolBar* tools = window.addToolBar(QString::fromUtf8("Панель инструментов"));
    tools->setObjectName("ToolBar1");
    tools->setMovable(false);
    for (const TEntry& entry :
         {TEntry(C::OpenFile), TEntry(C::Save), kSeparator, TEntry(C::StartServer),
          TEntry(C::StopServer), kSeparator, TEntry(C::StayOnTop)}) {
        if (entry)
            tools->addAction(actions.Action(*entry));
        else
            tools->addSeparator();
    }
    // Shortcuts of commands that are in no menu of the menu bar work all the same.
    for (const TCommand command :
         {C::ParamsObject, C::AddNewGroup, C::AddNewObject, C::Rename,
          C::ReplaceToSelectNodeFromClipBoardByIDs, C::RemoveSelect, C::SelectAll,
          C::SelectAllObjects, C::SelectObjectsOfGroup, C::CopyToClipBoard, C::PasteFromClipBoard,
          C::ChangeBrushing, C::RestoreBrushing, C::Refresh, C::StartSearch, C::ContinueSearch})
        window.addAction(actions.Action(command));
    return view;
}

QMenu* MakeTableMenu(QWidget* parent, const TConsoleActions& actions) {
    auto* menu = new QMenu(parent);
    AddCommands(menu, actions, kTableEntries);
    return menu;
}

QMenu* MakeTreeMenu(QWidget* parent, const TConsoleActions& actions) {
    // The table's menu without the group configuration, the three selection commands and the
    // two colour commands.
    constexpr TCommand kTableOnly[] = {C::GroupObjConfig,   C::SelectAll,
                                       C::SelectAllObjects, C::SelectObjectsOfGroup,
                                       C::ChangeBrushing,   C::RestoreBrushing};
    auto* menu = new QMenu(parent);
    for (const TEntry& entry : kTableEntries) {
        if (entry && std::ranges::find(kTableOnly, *entry) != std::end(kTableOnly)) continue;
        const QList<QAction*> added = menu->actions();
        if (!entry && !added.isEmpty() && added.back()->isSeparator()) continue;
        AddCommands(menu, actions, {entry});
    }
    return menu;
}

QMenu* MakeLogMenu(QWidget* parent, const TConsoleActions& actions) {
    auto* menu = new QMenu(parent);
    AddCommands(menu, actions,
                {C::CopyToClipBoard, C::SelectAll, kSeparator, C::Refresh, kSeparator, C::ClearLog,
                 kSeparator, C::FindAtLog});
    return menu;
}

QMenu* MakeManagerTextMenu(QWidget* parent, const TConsoleActions& actions) {
    auto* menu = new QMenu(parent);
    AddCommands(menu, actions, {C::SelectAll, C::CopyToClipBoard, kSeparator, C::ClearLog});
    return menu;
}

QMenu* MakeTrayMenu(QWidget* parent, const TConsoleActions& actions) {
    auto* menu = new QMenu(parent);
    AddCommands(menu, actions,
                {C::ReturnFromTrayIcon, C::StartServer, C::StopServer, C::BalloonEnabled, C::Exit});
    return menu;
}

}  // namespace identsrv
