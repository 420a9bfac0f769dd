#include "console/model/ModemConsole.h"

#include <algorithm>
#include <limits>

#include "platform/TextForms.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

constexpr uint32_t kDefaultBaudRate = 9600;
constexpr uint32_t kDefaultSystemTimeOut = 30;

// A dialog field as a number: a decimal integer within 0 to 4294967295, else none.
std::optional<uint32_t> NumberOf(std::string_view text) {
    // Read as 64 bits first, so that 4294967296 is refused here instead of wrapping to 0 in the
    // cast.
    const std::optional<int64_t> value = ReadInt64(text);
    if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

}  // namespace

const std::vector<std::string>& TModemDialog::BaudRates() {
    static const std::vector<std::string> rates = {"300",   "600",    "1200",   "2400",  "4800",
                                                   "9600",  "19200",  "28800",  "38400", "56000",
                                                   "57600", "115200", "128000", "256000"};
    return rates;
}

TModemDialog TModemDialog::Of(const TModemCtrl& modem) {
    return Of(modem.ModemInfo(), modem.InitStr());
}

TModemDialog TModemDialog::ForNewModem() {
    return Of(TRS485Info(), {});
}

TModemDialog TModemDialog::Of(const TRS485Info& info, const std::string& initStr) {
    TModemDialog dialog;
    dialog.PortIndex = static_cast<int>(info.ComIndex()) - 1;
    const std::string rate = std::to_string(info.Baudrate());
    const auto& rates = BaudRates();
    if (std::find(rates.begin(), rates.end(), rate) != rates.end()) dialog.BaudRateText = rate;
    dialog.ParityIndex = static_cast<int>(info.Parity());
    dialog.SystemTimeOutText = std::to_string(info.SystemTimeOut());
    dialog.CallMode = info.CallModeEnabled();
    dialog.InitStr = initStr;
    return dialog;
}

std::string TModemDialog::FilterSystemTimeOut(std::string_view text) {
    const std::optional<uint32_t> value = NumberOf(text);
    // "abc" gives "1", "0" gives "30" and "45" comes back as typed; a number above 4294967295
    // counts as no number and gives "1" too.
    if (!value) return "1";
    if (*value == 0) return "30";
    return std::string(text);
}

TModemConsole::TModemConsole(TConsoleModel& model, TCSRProjectFile& project,
                             TComPortResolver resolver)
    : FModel(model), FProject(project), FResolver(std::move(resolver)) {}

TModemConsole::~TModemConsole() {
    Clear();
}

void TModemConsole::SetProcessMessages(std::function<void()> pump) {
    FProcessMessages = std::move(pump);
    // The pump is kept for controllers made later and handed to those that exist now, so the call
    // may come before or after Fill.
    for (const TEntry& entry : FModems) entry.Modem->SetProcessMessages(FProcessMessages);
}

void TModemConsole::SetRequestWaiter(TModemCtrl::TRequestWaiter waiter) {
    FRequestWaiter = std::move(waiter);
    for (const TEntry& entry : FModems) entry.Modem->SetRequestWaiter(FRequestWaiter);
}

std::shared_ptr<TModemCtrl> TModemConsole::MakeController(const TModemSettings& settings) {
    auto modem = TModemCtrl::Create(FResolver);
    try {
        modem->ModemInfo().SetAsString(settings.SerialText());
    } catch (const std::invalid_argument&) {
        // The parts before the faulty one are taken, as the stored form allows.
    }
    modem->SetInitStr(settings.InitStr());
    modem->SetProcessMessages(FProcessMessages);
    modem->SetRequestWaiter(FRequestWaiter);
    // The flag is read from the project at each call, so a later change of it applies to existing
    // controllers.
    modem->SetWaitAnswer([this] { return FProject.ModemWaitAnswer; });
    return modem;
}

void TModemConsole::Fill() {
    Clear();
    for (const auto& settings : FProject.ModemList.Snapshot()) {
        const TEntry entry{MakeController(*settings), settings};
        FModems.push_back(entry);
        AppendRow(entry);
    }
}

void TModemConsole::Clear() {
    // Item, Modems and Add hand out shared pointers, so dropping the entries may not free a
    // controller; Shutdown is called on it either way.
    for (const TEntry& entry : FModems) entry.Modem->Shutdown();
    FModems.clear();
    FModel.ModemRows.Rows.clear();
}

void TModemConsole::AppendRow(const TEntry& entry) {
    FModel.ModemRows.Rows.emplace_back();
    // Needs the entry to be in FModems already, since the new row's index is taken from its size.
    FillRow(FModems.size() - 1);
    // Click sets this flag on the chosen modem; here it turns back into the selection when the
    // rows are built again.
    if (entry.Modem->ModemInfo().UseDefault())
        FModel.ModemRows.Select(static_cast<int>(FModems.size() - 1));
}

void TModemConsole::FillRow(size_t index) {
    const TRS485Info& info = FModems[index].Modem->ModemInfo();
    TModemRow& row = FModel.ModemRows.Rows[index];
    row.Caption = "COM" + std::to_string(info.ComIndex());
    row.Image = info.CallModeEnabled() ? 9 : 2;
}

void TModemConsole::Store(const TEntry& entry) {
    // The settings object is shared with the project's list, so this write is enough to update the
    // project's copy; marking the project changed is left to the caller.
    entry.Settings->SetSerialText(entry.Modem->ModemInfo().AsString());
    entry.Settings->SetInitStr(entry.Modem->InitStr());
}

std::shared_ptr<TModemCtrl> TModemConsole::Add(const TModemDialog& dialog) {
    auto settings = std::make_shared<TModemSettings>();
    const TEntry entry{MakeController(*settings), settings};
    EditModemSettings(*entry.Modem, dialog);
    // EditModemSettings finds no entry for this modem yet, so it neither stores the settings nor
    // fills a row; that is done here and in AppendRow.
    Store(entry);
    FProject.ModemList.Add(settings);
    FModems.push_back(entry);
    AppendRow(entry);
    FProject.SetChangeData(true);
    return entry.Modem;
}

void TModemConsole::RemoveSelected() {
    const int index = FModel.ModemRows.SelectedIndex();
    if (index < 0 || index >= Count()) return;
    // A copy keeps the controller and its settings alive after the erase, for the Remove and
    // Shutdown below.
    const TEntry entry = FModems[static_cast<size_t>(index)];
    FModems.erase(FModems.begin() + index);
    FModel.ModemRows.Rows.erase(FModel.ModemRows.Rows.begin() + index);
    FProject.ModemList.Remove(entry.Settings.get());
    entry.Modem->Shutdown();
    FProject.SetChangeData(true);
}

void TModemConsole::EditModemSettings(TModemCtrl& modem, const TModemDialog& dialog) {
    const bool wasOpen = modem.Active();
    // An open port is closed before its settings change and opened again below, once port, rate
    // and parity are set.
    if (wasOpen) modem.SetActive(false);
    TRS485Info& info = modem.ModemInfo();
    info.SetComIndex(static_cast<uint32_t>(dialog.PortIndex + 1));
    // Text that is no number falls back to 9600 here and to 30 for the system time-out.
    info.SetBaudrate(NumberOf(dialog.BaudRateText).value_or(kDefaultBaudRate));
    info.SetParity(static_cast<uint32_t>(dialog.ParityIndex));
    info.SetAnswerTimeOut(0);
    info.SetSystemTimeOut(NumberOf(dialog.SystemTimeOutText).value_or(kDefaultSystemTimeOut));
    info.SetRWMTimeOut(0);
    info.SetRTSControl(scENABLE);
    modem.SetInitStr(dialog.InitStr);
    if (wasOpen) modem.Open();
    info.SetCallModeEnabled(dialog.CallMode);
    for (size_t i = 0; i < FModems.size(); ++i) {
        if (FModems[i].Modem.get() != &modem) continue;
        Store(FModems[i]);
        FillRow(i);
        FProject.SetChangeData(true);
    }
}

std::shared_ptr<TModemCtrl> TModemConsole::Item(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return FModems[static_cast<size_t>(index)].Modem;
}

std::vector<std::shared_ptr<TModemCtrl>> TModemConsole::Modems() const {
    std::vector<std::shared_ptr<TModemCtrl>> modems;
    for (const TEntry& entry : FModems) modems.push_back(entry.Modem);
    return modems;
}

std::shared_ptr<TModemCtrl> TModemConsole::GetModemDefault() const {
    return Item(FModel.ModemRows.SelectedIndex());
}

std::optional<TModemSnapshot> TModemConsole::DefaultSnapshot() const {
    const auto modem = GetModemDefault();
    if (!modem) return std::nullopt;
    TModemSnapshot snapshot;
    snapshot.Active = modem->Active();
    snapshot.Captured = modem->Captured();
    snapshot.CSDMode = modem->CSDMode();
    snapshot.Status = modem->Status();
    if (const auto owner = modem->Owner()) {
        snapshot.HasOwner = true;
        snapshot.OwnerPhone0 = owner->PhoneBook().Phone0();
        snapshot.OwnerPhone1 = owner->PhoneBook().Phone1();
    }
    return snapshot;
}

void TModemConsole::Click(int row) {
    // A click outside the rows keeps the selection, yet the flags are still written and the owner
    // is set anew.
    if (row >= 0 && row < Count()) FModel.ModemRows.Select(row);
    const int selected = FModel.ModemRows.SelectedIndex();
    for (size_t i = 0; i < FModems.size(); ++i) {
        // Every modem is written, so that the flag is left on one at most.
        FModems[i].Modem->ModemInfo().SetUseDefault(static_cast<int>(i) == selected);
        Store(FModems[i]);
    }
    if (selected >= 0) FProject.SetChangeData(true);
    MonitoredObjectChosen(MonitoredObject());
}

void TModemConsole::MonitoredObjectChosen(const std::shared_ptr<TTreeNodeData>& object) {
    if (const auto modem = GetModemDefault()) modem->SetOwner(object);
}

TModemResponse TModemConsole::ExecuteModemAction(TCommand action,
                                                 const std::shared_ptr<TModemCtrl>& modem,
                                                 std::string_view text) {
    TModemResponse result = maNoResponse;
    if (!modem) return result;
    try {
        if (action == TCommand::ListenModem) {
            modem->Open();
            return result;
        }
        if (action == TCommand::StopModem) {
            modem->Close();
            return result;
        }
        if (!modem->Active()) modem->Open();
        if (!modem->Active()) return result;
        switch (action) {
            case TCommand::ATH0:
                modem->SetBreakCommand();
                return modem->SendATCommand("AT+CHUP");
            case TCommand::ModemCmdLine:
                return modem->SendATCommand(text);
            case TCommand::AT_and_W:
                return modem->SendATCommand("AT&W");
            case TCommand::AT:
                return modem->SendATCommand("AT");
            case TCommand::ATE0:
                return modem->SendATCommand("ATE0");
            case TCommand::ATV1:
                return modem->SendATCommand("ATV1");
            case TCommand::ATD1:
                return Dial(*modem, false, false);
            case TCommand::ATD2:
                return Dial(*modem, true, false);
            case TCommand::ATDCSD1:
                return Dial(*modem, false, true);
            case TCommand::ATDCSD2:
                return Dial(*modem, true, true);
            default:
                return result;
        }
    } catch (...) {
        return result;
    }
}

TModemResponse TModemConsole::Dial(TModemCtrl& modem, bool second, bool data) {
    const auto owner = modem.Owner();
    if (!owner) {
        AddToLogBox("Нет выделенного объекта", lbModemError);
        return maNoResponse;
    }
    const std::string phone = second ? owner->PhoneBook().Phone1() : owner->PhoneBook().Phone0();
    // The semicolon asks for a voice call: phone "123" gives "ATD123;" for voice and "ATD123" for
    // data.
    const std::string command = "ATD" + phone + (data ? "" : ";");
    // A call state that is already set is left alone; only a state set here is reset below. That
    // must happen after a failed send too, which is why the exception is swallowed before the
    // reset.
    const bool ownState = modem.PhoneCallState() == psDisable;
    if (ownState) modem.SetPhoneCallState(second ? psCall2 : psCall1);
    TModemResponse result = maNoResponse;
    try {
        result = modem.SendATCommand(command);
    } catch (...) {
    }
    if (ownState) modem.SetPhoneCallState(psDisable);
    // Failed calls are counted as well, with maNoResponse as their result.
    ServerCounters().CountCall(data ? TCallKind::Data : TCallKind::Voice, result);
    return result;
}

bool TModemConsole::CommandLine(std::string_view text, TModemResponse& result) {
    const auto modem = GetModemDefault();
    if (!modem) return false;
    modem->SetOwnerAsFriend(nullptr);
    result = ExecuteModemAction(TCommand::ModemCmdLine, modem, text);
    return true;
}

void TModemConsole::BreakUserCommand() {
    const auto modem = GetModemDefault();
    if (!modem) return;
    modem->SetBreakCommand();
    if (const auto owner = modem->Owner()) owner->Refresh({}, 0);
}

void TModemConsole::BreakCommands() {
    for (const TEntry& entry : FModems) {
        if (entry.Modem->RecursyCounter() > 0) entry.Modem->SetBreakCommand();
    }
}

void TModemConsole::ReleaseModems(const TTreeNodeData& object) {
    for (const TEntry& entry : FModems) {
        // Owners are compared by address, so nothing is read from the object while it is being
        // torn down.
        if (entry.Modem->Owner().get() == &object) entry.Modem->SetOwner(nullptr);
    }
}

}  // namespace identsrv
