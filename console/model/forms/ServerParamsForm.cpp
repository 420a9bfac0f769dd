#include "console/model/forms/ServerParamsForm.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/CommaText.h"
#include "platform/DateTimeText.h"
#include "project/ProjectFile.h"
#include "project/ValueRanges.h"
#include "registry/IntList.h"
#include "registry/TimeTable.h"

namespace identsrv {

namespace {

constexpr int64_t kMinute = 60000;

// A number field as the project takes it: the text's integer, or fallback when it is none.
int64_t NumberOr(const std::string& text, int64_t fallback) {
    return ReadInt64(TrimBlanks(text)).value_or(fallback);
}

// The integers the project keeps for the fields, fallbacks taken.
struct TNumbers {
    int64_t BeginWithUnknown;
    int64_t BeginWithUnknownCount;
    int64_t ManagerPort;
    int64_t ServerReadTimeOut;
    int64_t ModemWaitAnswer;
    int64_t AutoCallMinutes;
    int64_t MaxLogCount;
    int64_t MaxFrameCount;

    static TNumbers Of(const TServerParamsForm& form) {
        return {
            NumberOr(form.Ports.BeginWithUnknown, 0),
            NumberOr(form.Ports.BeginWithUnknownCount, 0),
            NumberOr(form.Ports.ManagerPort, 0),
            NumberOr(form.General.ServerReadTimeOut, TServerParamsForm::kDefaultServerReadTimeOut),
            NumberOr(form.General.ModemWaitAnswer, TServerParamsForm::kDefaultModemWaitAnswer),
            NumberOr(form.AutoCall.AutoCallInterval, TServerParamsForm::kDefaultAutoCallMinutes),
            NumberOr(form.LogSizes.MaxLogCount, TServerParamsForm::kDefaultLogCount),
            NumberOr(form.LogSizes.MaxFrameCount, TServerParamsForm::kDefaultLogCount)};
    }
};

// The parse error of an integer-list text; nothing when it parses.
std::optional<std::string> ListRefusal(const std::string& text) {
    try {
        TIntList list{std::string_view(text)};
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

double TimeOfDayOr0(const std::string& text) {
    return ReadTimeText(text).value_or(0.0);
}

}  // namespace

const std::array<const char*, 8>& TUserAppPage::DayKindTexts() {
    return kTypeOfDayTexts;
}

bool TExceptionsPage::AddAddress(const std::array<std::string, 4>& parts) {
    std::string address;
    for (const std::string& part : parts) {
        const std::optional<int32_t> value = ReadInt32(part);
        if (!value || *value < 0 || *value > 255) return false;
        if (!address.empty()) address += '.';
        address += std::to_string(*value);
    }
    if (std::find(Addresses.begin(), Addresses.end(), address) != Addresses.end()) return false;
    Addresses.push_back(std::move(address));
    return true;
}

void TExceptionsPage::RemoveAddresses(const std::vector<size_t>& rows) {
    std::vector<std::string> kept;
    for (size_t row = 0; row < Addresses.size(); ++row) {
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) kept.push_back(Addresses[row]);
    }
    Addresses = std::move(kept);
}

std::string ShortTimeText(double days) {
    std::string text = WriteTimeText(days);
    if (text.find(':') == 1) text.insert(0, 1, '0');
    return text.substr(0, 5);
}

std::string AddPortToListText(const std::string& list, uint16_t port) {
    TIntList ports{std::string_view(list)};
    ports.Add(port);
    return ports.ResultString();
}

TServerParamsForm TServerParamsForm::Of(const TCSRProjectFile& project, bool serverIdle) {
    TServerParamsForm form;
    form.Project = {project.AutoSaveProject(), project.HistoryEnabled(), !project.WriteWithCompress,
                    project.IgnoreDefaultPass, project.SortData,         project.DuplicateEnabled,
                    project.RunOnStart};
    form.Ports = {project.IpInterface,
                  project.ExternalListGSM.ResultString(),
                  project.ExternalListEth.ResultString(),
                  std::to_string(project.BeginWithUnknown),
                  std::to_string(project.BeginWithUnknownCount),
                  project.ListenInternPortUnknComm,
                  project.RequestPhonesUnknComm,
                  project.UnknownObjectPath,
                  project.ManagerEnabled,
                  std::to_string(project.ManagerPort)};
    form.General = {std::to_string(project.ServerReadTimeOut),
                    std::to_string(project.ModemWaitAnswer), project.BrushingColor};
    form.AutoCall = {project.AutoCallEnabled,
                     std::to_string(project.AutoCallInterval / static_cast<uint32_t>(kMinute))};
    form.LogSizes = {std::to_string(project.MaxLogCount), std::to_string(project.MaxFrameCount)};
    const TUserApplicationTimeTable& app = project.UserAppTimeTable;
    form.UserApp = {app.Enabled(),
                    app.ExeName(),
                    app.ExePath(),
                    app.ExeCommand(),
                    app.CheckByDayWeek(),
                    static_cast<int>(app.TypeOfDay()),
                    app.NumsOfMonth(),
                    ShortTimeText(app.TimeBefore()),
                    ShortTimeText(app.TimeAfter())};
    form.Exceptions = {ReadCommaText(project.ExceptionIpList), project.ExceptionPortList};
    form.ServerIdle = serverIdle;
    form.AdminLevel = project.AdminLevel();
    return form;
}

std::optional<std::string> TServerParamsForm::Validate() const {
    for (const std::string* list : {&Ports.ExternalListGSM, &Ports.ExternalListEth,
                                    &Exceptions.ExceptionPortList, &UserApp.NumsOfMonth}) {
        if (auto refusal = ListRefusal(*list)) return refusal;
    }
    const TNumbers numbers = TNumbers::Of(*this);
    if (auto refusal = UnknownPoolRefusal(numbers.BeginWithUnknown, numbers.BeginWithUnknownCount))
        return refusal;
    if (auto refusal = RangeRefusal(numbers.ManagerPort, ManagerPortRange(Ports.ManagerEnabled)))
        return refusal;
    for (const int64_t timeOut : {numbers.ServerReadTimeOut, numbers.ModemWaitAnswer}) {
        if (auto refusal = RangeRefusal(timeOut, kTimeOutRange)) return refusal;
    }
    if (auto refusal = RangeRefusal(numbers.AutoCallMinutes, {0, UINT32_MAX / kMinute}))
        return refusal;
    for (const int64_t count : {numbers.MaxLogCount, numbers.MaxFrameCount}) {
        if (auto refusal = RangeRefusal(count, {0, INT32_MAX})) return refusal;
    }
    return std::nullopt;
}

void TServerParamsForm::Apply(TCSRProjectFile& project) const {
    if (const auto refusal = Validate()) throw std::invalid_argument(*refusal);
    // The history folder may not be made: then nothing at all is taken over.
    if (Project.HistoryEnabled != project.HistoryEnabled()) {
        try {
            project.SetHistoryEnabled(Project.HistoryEnabled);
        } catch (...) {
            project.SetHistoryEnabled(false);
            throw;
        }
    }
    const TNumbers numbers = TNumbers::Of(*this);
    project.SetAutoSaveProject(Project.AutoSaveProject);
    project.WriteWithCompress = !Project.TextFormat;
    project.IgnoreDefaultPass = Project.IgnoreDefaultPass;
    project.SortData = Project.SortData;
    project.DuplicateEnabled = Project.DuplicateEnabled;
    project.RunOnStart = Project.RunOnStart;

    project.IpInterface = Ports.IpInterface;
    project.ExternalListGSM = TIntList(std::string_view(Ports.ExternalListGSM));
    project.ExternalListEth = TIntList(std::string_view(Ports.ExternalListEth));
    project.BeginWithUnknown = static_cast<uint16_t>(numbers.BeginWithUnknown);
    project.BeginWithUnknownCount = static_cast<int32_t>(numbers.BeginWithUnknownCount);
    project.ListenInternPortUnknComm = Ports.ListenInternPortUnknComm;
    project.RequestPhonesUnknComm = Ports.RequestPhonesUnknComm;
    project.UnknownObjectPath = Ports.UnknownObjectPath;
    project.ManagerEnabled = Ports.ManagerEnabled;
    project.ManagerPort = static_cast<int32_t>(numbers.ManagerPort);

    project.ServerReadTimeOut = static_cast<uint32_t>(numbers.ServerReadTimeOut);
    project.ModemWaitAnswer = static_cast<uint32_t>(numbers.ModemWaitAnswer);
    project.BrushingColor = General.BrushingColor;

    project.AutoCallInterval = static_cast<uint32_t>(numbers.AutoCallMinutes * kMinute);
    project.AutoCallEnabled = AutoCall.AutoCallEnabled && project.AutoCallInterval != 0;

    project.MaxLogCount = static_cast<int32_t>(numbers.MaxLogCount);
    project.MaxFrameCount = static_cast<int32_t>(numbers.MaxFrameCount);

    TUserApplicationTimeTable& app = project.UserAppTimeTable;
    app.SetEnabled(UserApp.Enabled);
    app.SetExeName(UserApp.ExeName);
    app.SetExePath(UserApp.ExePath);
    app.SetExeCommand(UserApp.ExeCommand);
    app.SetCheckByDayWeek(UserApp.CheckByDayWeek);
    app.SetTypeOfDay(static_cast<TTypeOfDay>(std::clamp(UserApp.TypeOfDay, 0, 7)));
    app.SetNumsOfMonth(UserApp.NumsOfMonth);
    app.SetTimeBefore(TimeOfDayOr0(UserApp.TimeBefore));
    app.SetTimeAfter(TimeOfDayOr0(UserApp.TimeAfter));

    project.ExceptionIpList = WriteCommaText(Exceptions.Addresses);
    project.ExceptionPortList = Exceptions.ExceptionPortList;

    project.TrafficEnabled = false;
    project.SetChangeData(true);
}

}  // namespace identsrv
