/*
 * Recomputes the command states in full on each call: the window commands from the administrator
 * level, server mode, focus and selection, then the modem commands from a snapshot of the chosen
 * modem. Results go straight into model.Actions, and a few rules read back a state written just
 * before, so the order of those assignments matters. The lamps take a separate path that writes
 * only model.Lamps. Nothing here keeps state of its own between calls.
 */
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
    TConsoleActions& actions = model.Actions;
    const bool admin = project.AdminLevel();
    const bool idle = serverMode == smIdle;
    const bool running = serverMode == smRun;
    const bool tableFocused = model.Focus == TFocusedControl::ObjectTable;
    const bool rowSelected = model.Table.SelectedCount() > 0;

    actions.SetEnabled(TAction::SetUniverseInternPort, admin && idle);
    actions.SetEnabled(TAction::CreateNewFile, idle && admin);
    // Reads back the state set one line above, so it must stay below it.
    actions.SetEnabled(TAction::OpenFile, actions[TAction::CreateNewFile].Enabled);
    actions.SetEnabled(TAction::Save, admin);
    actions.SetEnabled(TAction::SaveAs, admin);
    actions.SetEnabled(TAction::ParamsObject, admin && rowSelected);
    actions.SetEnabled(TAction::AddNewGroup, admin);
    actions.SetEnabled(TAction::AddNewObject, admin);
    // With the tree focused this is true whatever is selected there; with the table focused at
    // least one group or object row must be selected.
    const bool removable = model.Focus == TFocusedControl::GroupTree ||
                           (tableFocused && SelectedGroupOrObject(model.Table));
    actions.SetEnabled(TAction::RemoveSelect, admin && removable);
    actions.SetEnabled(TAction::CopyToClipBoard, admin);
    actions.SetEnabled(TAction::PasteFromClipBoard, admin);
    actions.SetEnabled(TAction::ListenEnabledInternSocket, admin && running);
    actions.SetEnabled(TAction::ListenDisabledInternSocket, admin && running);
    actions.SetEnabled(TAction::Rename, admin);
    actions.SetEnabled(TAction::SetEnableObjects, admin);
    actions.SetEnabled(TAction::SetDisableObjects, admin);
    actions.SetEnabled(TAction::ServerTest, idle);
    actions.SetEnabled(TAction::StartServer, actions[TAction::ServerTest].Enabled);
    actions.SetEnabled(TAction::StopServer, running);
    actions.SetEnabled(TAction::ParamsServer, admin);
    // Equals running, by way of the StopServer state set above. The administrator level is not
    // part of it, so SendCmdFromFile stays available without that level.
    const bool stoppable = actions[TAction::StopServer].Enabled;
    actions.SetEnabled(TAction::CloseByServer, admin && stoppable);
    actions.SetEnabled(TAction::CloseByClient, admin && stoppable);
    actions.SetEnabled(TAction::CloseIntern, admin && stoppable);
    actions.SetEnabled(TAction::SendCmdFromFile, stoppable);
    actions.SetEnabled(TAction::ManualPhoneCall, admin && running);
    actions.SetEnabled(TAction::GroupObjConfig, admin && tableFocused && rowSelected);
    actions.SetEnabled(TAction::ClearLog, admin);
    actions.SetEnabled(TAction::ReturnFromTrayIcon, !model.Visible);
    actions.SetEnabled(TAction::ReplaceToSelectNodeFromClipBoardByIDs, admin);
    actions.SetChecked(TAction::BalloonEnabled, project.BalloonEnabled);
}

void ModemStates(TConsoleModel& model, const TCSRProjectFile& project,
                 const std::optional<TModemSnapshot>& modem) {
    TConsoleActions& actions = model.Actions;
    const bool admin = project.AdminLevel();
    // No snapshot counts as not free. A true value therefore also guarantees that modem holds a
    // value, which the ListenModem line relies on when it reads Active.
    const bool free = modem && !modem->Captured;
    actions.SetEnabled(TAction::AddModem, admin && model.ModemPanelVisible);
    for (const TAction action : {TAction::ModemConfig, TAction::AT_and_W, TAction::AT,
                                 TAction::ATE0, TAction::ATV1, TAction::ModemCmdLine})
        actions.SetEnabled(action, free);
    actions.SetEnabled(TAction::RemoveModem, free && admin && model.ModemPanelVisible);
    actions.SetEnabled(TAction::StopModem, modem && modem->Active);
    actions.SetEnabled(TAction::ATH0, modem && modem->Active);
    actions.SetEnabled(TAction::ListenModem, free && !modem->Active);
    actions.SetEnabled(TAction::BreakUserCommand, modem && modem->Captured && !modem->CSDMode);

    struct TDial {
        TAction Action;
        const char* Kind;
        const char* Ordinal;
        bool Second;
    };
    // Second picks the owner's number: false reads OwnerPhone0, true reads OwnerPhone1.
    constexpr std::array<TDial, 4> kDials{{
        {TAction::ATD1, "Голосовое", "первому", false},
        {TAction::ATDCSD1, "CSD", "первому", false},
        {TAction::ATD2, "Голосовое", "второму", true},
        {TAction::ATDCSD2, "CSD", "второму", true},
    }};
    for (const TDial& dial : kDials) {
        if (modem && modem->HasOwner) {
            const std::string& phone = dial.Second ? modem->OwnerPhone1 : modem->OwnerPhone0;
            // An empty number keeps the command disabled even on a free modem.
            actions.SetEnabled(dial.Action, !modem->Captured && !phone.empty());
            // A free modem whose OwnerPhone1 is 123 gives "CSD по второму номеру 123" for ATDCSD2.
            // While the modem is captured the number is left out and the caption ends after
            // "номеру ".
            actions.SetCaption(dial.Action,
                               FormatText("%s по %s номеру %s", dial.Kind, dial.Ordinal,
                                          modem->Captured ? "" : phone.c_str()));
        } else if (actions[dial.Action].Caption != kNoModemCaption ||
                   actions[dial.Action].Enabled) {
            // Reached without a modem or an owner. States start enabled with an empty caption, so
            // the first such pass writes both values, and later passes skip this until one of them
            // differs again.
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
