#include "console/model/CommandStates.h"

#include <array>

#include "platform/FormatText.h"
#include "project/ProjectFile.h"

namespace identsrv {

namespace {

// A negative FirstSelected means no selection and must be ruled out before the cast to size_t. A
// selection made only of other kinds, such as the up row, gives false.
bool SelectedGroupOrObject(const TObjectTable& table) {
    const ptrdiff_t first = table.FirstSelected();
    if (first < 0) return false;
    for (size_t at = static_cast<size_t>(first); at < table.Count(); ++at) {
        const TTableRow& row = table.Row(at);
        if (row.Selected() && (row.Kind == rkGroup || row.Kind == rkObject)) return true;
    }
    return false;
}

void MainWindowStates(TConsoleModel& model, const TCSRProjectFile& project,
                      TThreadServiceMode serverMode) {
    TCommandStates& actions = model.Actions;
    const bool admin = project.AdminLevel();
    const bool idle = serverMode == smIdle;
    const bool running = serverMode == smRun;
    const bool tableFocused = model.Focus == TFocusedControl::ObjectTable;
    const bool rowSelected = model.Table.SelectedCount() > 0;

    actions.SetEnabled(TCommand::SetUniverseInternPort, admin && idle);
    actions.SetEnabled(TCommand::CreateNewFile, idle && admin);
    actions.SetEnabled(TCommand::OpenFile, actions[TCommand::CreateNewFile].Enabled);
    actions.SetEnabled(TCommand::Save, admin);
    actions.SetEnabled(TCommand::SaveAs, admin);
    actions.SetEnabled(TCommand::ParamsObject, admin && rowSelected);
    actions.SetEnabled(TCommand::AddNewGroup, admin);
    actions.SetEnabled(TCommand::AddNewObject, admin);
    const bool removable = model.Focus == TFocusedControl::GroupTree ||
                           (tableFocused && SelectedGroupOrObject(model.Table));
    actions.SetEnabled(TCommand::RemoveSelect, admin && removable);
    actions.SetEnabled(TCommand::CopyToClipBoard, admin);
    actions.SetEnabled(TCommand::PasteFromClipBoard, admin);
    actions.SetEnabled(TCommand::ListenEnabledInternSocket, admin && running);
    actions.SetEnabled(TCommand::ListenDisabledInternSocket, admin && running);
    actions.SetEnabled(TCommand::Rename, admin);
    actions.SetEnabled(TCommand::SetEnableObjects, admin);
    actions.SetEnabled(TCommand::SetDisableObjects, admin);
    actions.SetEnabled(TCommand::ServerTest, idle);
    actions.SetEnabled(TCommand::StartServer, actions[TCommand::ServerTest].Enabled);
    actions.SetEnabled(TCommand::StopServer, running);
    actions.SetEnabled(TCommand::ParamsServer, admin);
    const bool stoppable = actions[TCommand::StopServer].Enabled;
    actions.SetEnabled(TCommand::CloseByServer, admin && stoppable);
    actions.SetEnabled(TCommand::CloseByClient, admin && stoppable);
    actions.SetEnabled(TCommand::CloseIntern, admin && stoppable);
    actions.SetEnabled(TCommand::SendCmdFromFile, stoppable);
    actions.SetEnabled(TCommand::ManualPhoneCall, admin && running);
    actions.SetEnabled(TCommand::GroupObjConfig, admin && tableFocused && rowSelected);
    actions.SetEnabled(TCommand::ClearLog, admin);
    actions.SetEnabled(TCommand::ReturnFromTrayIcon, !model.Visible);
    actions.SetEnabled(TCommand::ReplaceToSelectNodeFromClipBoardByIDs, admin);
    actions.SetChecked(TCommand::BalloonEnabled, project.BalloonEnabled);
}

void ModemStates(TConsoleModel& model, const TCSRProjectFile& project,
                 const std::optional<TModemSnapshot>& modem) {
    TCommandStates& actions = model.Actions;
    const bool admin = project.AdminLevel();
    const bool free = modem && !modem->Captured;
    actions.SetEnabled(TCommand::AddModem, admin && model.ModemPanelVisible);
    for (const TCommand action : {TCommand::ModemConfig, TCommand::AT_and_W, TCommand::AT,
                                  TCommand::ATE0, TCommand::ATV1, TCommand::ModemCmdLine})
        actions.SetEnabled(action, free);
    actions.SetEnabled(TCommand::RemoveModem, free && admin && model.ModemPanelVisible);
    actions.SetEnabled(TCommand::StopModem, modem && modem->Active);
    actions.SetEnabled(TCommand::ATH0, modem && modem->Active);
    actions.SetEnabled(TCommand::ListenModem, free && !modem->Active);
    actions.SetEnabled(TCommand::BreakUserCommand, modem && modem->Captured && !modem->CSDMode);

    struct TDial {
        TCommand Action;
        const char* Kind;
        const char* Ordinal;
        bool Second;
    };
    constexpr std::array<TDial, 4> kDials{{
        {TCommand::ATD1, "Голосовое", "первому", false},
        {TCommand::ATDCSD1, "CSD", "первому", false},
        {TCommand::ATD2, "Голосовое", "второму", true},
        {TCommand::ATDCSD2, "CSD", "второму", true},
    }};
    for (const TDial& dial : kDials) {
        if (modem && modem->HasOwner) {
            const std::string& phone = dial.Second ? modem->OwnerPhone1 : modem->OwnerPhone0;
            actions.SetEnabled(dial.Action, !modem->Captured && !phone.empty());
            actions.SetCaption(dial.Action,
                               FormatText("%s по %s номеру %s", dial.Kind, dial.Ordinal,
                                          modem->Captured ? "" : phone.c_str()));
        } else if (actions[dial.Action].Caption != kNoModemCaption ||
                   actions[dial.Action].Enabled) {
            actions.SetCaption(dial.Action, kNoModemCaption);
            actions.SetEnabled(dial.Action, false);
        }
    }
}

}  // namespace

// The two steps write separate sets of actions, so neither overrides the other.
void ComputeCommandStates(TConsoleModel& model, const TCSRProjectFile& project,
                          TThreadServiceMode serverMode,
                          const std::optional<TModemSnapshot>& modem) {
    MainWindowStates(model, project, serverMode);
    ModemStates(model, project, modem);
}

void UpdateSignalLamps(TConsoleModel& model, const TModemSnapshot& modem) {
    // While the panel is hidden the lamps keep their last colors, and the first call after it
    // shows brings them up to date.
    if (!model.ModemPanelVisible) return;
    std::array<TColor, TModemLamps::kCount> colors{};
    // The array starts as zeros, which is clBlack, so a closed port needs this fill to show grey.
    colors.fill(clGray);
    if (modem.Active) {
        const auto lamp = [&modem](uint32_t bit) { return (modem.Status & bit) ? clGreen : clRed; };
        // The order must match TModemLamps. With Status 0x30 the bits 0x20 and 0x10 are set, so
        // DSR and CTS turn green while DCD and RING turn red.
        colors = {clGreen, clGreen, lamp(msRLSDOn), lamp(msDSROn), lamp(msCTSOn), lamp(msRingOn)};
    }
    for (size_t i = 0; i < TModemLamps::kCount; ++i) {
        if (model.Lamps.Colors[i] != colors[i]) model.Lamps.Colors[i] = colors[i];
    }
}

}  // namespace identsrv
