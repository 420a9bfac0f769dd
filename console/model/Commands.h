// The console's commands: one enumeration for the window's actions, the modem tab's commands and
// the states the monitor ring computes, with each command's name, caption, shortcut and whether a
// rule enables it, in one table; and the view filter commands of the "Вид" menu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "registry/ViewStyle.h"

namespace identsrv {

enum class TCommand : uint8_t {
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
    SetEnableObjects,
    SetDisableObjects,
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
    // The modem tab.
    AddModem,
    RemoveModem,
    ModemConfig,
    ListenModem,
    StopModem,
    ATH0,
    AT,
    ATE0,
    ATV1,
    AT_and_W,
    BreakUserCommand,
    ATD1,
    ATD2,
    ATDCSD1,
    ATDCSD2,
    ModemCmdLine,
    Count
};
inline constexpr size_t kCommandCount = static_cast<size_t>(TCommand::Count);

struct TCommandInfo {
    TCommand Command;
    // The action's name, as its object name in the window.
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    // The monitor ring computes the command's state; without a rule it is always enabled.
    bool Ruled;
    // The console carries the command out yet; the others stay disabled.
    bool Served;
    // The command is switched on and off.
    bool Checkable;
};

// Every command, in the order of the enumeration.
const std::array<TCommandInfo, kCommandCount>& CommandTable();
inline const TCommandInfo& CommandInfo(TCommand command) {
    return CommandTable()[static_cast<size_t>(command)];
}

// A view filter command: its caption and the filter it chooses. Its shortcut is Shift+F1 to
// Shift+F12 in the order of the menu.
struct TViewCommand {
    const char* Name;
    const char* Caption;
    TXViewStyle Style;
};
inline constexpr std::array<TViewCommand, kViewStyleCount> kViewCommands{{
    {"ViewTotalAction", "Все объекты", vsTotal},
    {"ViewSelectedAction", "Выделенный фрагмент дерева", vsSelected},
    {"ViewUnknownAction", "Неизвестные объекты", vsUnknown},
    {"ViewUnactiveAction", "Объекты в неактивном состоянии", vsUnactive},
    {"ViewMarkPhoneBookAction", "Объекты в процессе дозвона", vsMarkPhoneBook},
    {"ViewInternalActiveAction", "Объекты с подключениями только по внутренним портам",
     vsInternalActive},
    {"ViewExternalActiveAction", "Объекты с подключениями только по внешним портам",
     vsExternalActive},
    {"ViewBothConnectionAction", "Объекты с двусторонним подключением", vsBothConnection},
    {"ViewAnyConnectionAction", "Объекты с любым подключением", vsAnyConnection},
    {"ViewBgColorAction", "Объекты выделенные цветом ", vsBgColor},
    {"ViewBgColorActiveAction", "Активные объекты, выделенные цветом", vsBgColorActive},
    {"ViewBleachedUnactiveAction", "Не активные объекты, не выделенные цветом", vsBleachedUnactive},
}};

}  // namespace identsrv
