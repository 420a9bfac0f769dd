#include "project/LegacyIni.h"

#include <algorithm>
#include <stdexcept>

#include "platform/DateTimeText.h"
#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "project/IniFile.h"
#include "project/ProjectContainer.h"
#include "project/ProjectFile.h"
#include "project/ValueRanges.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

constexpr std::string_view kServer = "Server";

bool IsServerHeader(std::string_view line) {
    line = TrimBlanks(line, kIniBlanks);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    return SameTextIgnoringCase(TrimBlanks(line.substr(1, line.size() - 2), kIniBlanks), kServer);
}

double ReadTime(const TIniFile& ini, std::string_view key) {
    return ReadTimeText(ini.ReadString(kServer, key, "0:00:00")).value_or(0.0);
}

[[noreturn]] void BadKey(std::string_view section, std::string_view key, const std::string& what) {
    throw std::runtime_error("раздел " + std::string(section) + ", ключ " + std::string(key) +
                             ": " + what);
}

// An integer that the setting can hold; one outside range is refused, never wrapped.
int32_t RangedInteger(const TIniFile& ini, std::string_view section, std::string_view key,
                      int32_t defaultValue, TValueRange range) {
    const int32_t value = ini.ReadInteger(section, key, defaultValue);
    if (const auto refusal = RangeRefusal(value, range)) BadKey(section, key, *refusal);
    return value;
}

}  // namespace

bool IsLegacyIniProject(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), IsServerHeader);
}

void ReadLegacyIniProject(const std::vector<std::string>& lines, TCSRProjectFile& p) {
    const TIniFile ini(JoinTextLines(lines));
    p.ExternalListGSM.SetResultString(ini.ReadString("ExternalPorts", "Value", ""));
    p.ExternalListEth.SetResultString(ini.ReadString("ExternalPortsEth", "Value", ""));
    constexpr std::string_view kFirstUnknown = "BeginWithUnknown.Value";
    const int32_t firstUnknown = ini.ReadInteger(kServer, kFirstUnknown, 0);
    p.BeginWithUnknownCount = ini.ReadInteger(kServer, "BeginWithUnknown.Count", 0);
    if (const auto refusal = UnknownPoolRefusal(firstUnknown, p.BeginWithUnknownCount))
        BadKey(kServer, kFirstUnknown, *refusal);
    p.BeginWithUnknown = static_cast<uint16_t>(firstUnknown);
    p.ServerReadTimeOut =
        static_cast<uint32_t>(RangedInteger(ini, kServer, "ReadTimeOut", 12000, kTimeOutRange));
    p.ModemWaitAnswer =
        static_cast<uint32_t>(RangedInteger(ini, kServer, "ModemWaitAnswer", 25000, kTimeOutRange));
    p.SetAdminPass(ini.ReadString(kServer, "Admin", "739251"));
    p.HideIfNotAdmin = ini.ReadBool(kServer, "HideApp", true);
    p.MaxLogCount = ini.ReadInteger(kServer, "MaxLogCount", 300);
    p.MaxFrameCount = ini.ReadInteger(kServer, "MaxFrameCount", 300);
    p.UnknownObjectPath =
        ini.ReadString(kServer, "UnknownObjectPath", TCSRProjectFile::kDefaultUnknownObjectPath);
    p.DefaultPassFlag = ini.ReadBool(kServer, "DefaultPassFlag", false);
    p.SetDefaultPass(ini.ReadString(kServer, "DefaultPass", "739251"));
    p.TrafficEnabled = ini.ReadBool(kServer, "TrafficEnabled", false);
    p.AutoCallEnabled = ini.ReadBool(kServer, "AutoCall.Enabled", false);
    p.AutoCallInterval = static_cast<uint32_t>(ini.ReadInteger(kServer, "AutoCall.Interval", 5));
    p.IgnoreDefaultPass = ini.ReadBool(kServer, "IgnoreDefaultPass", false);
    p.SortData = ini.ReadBool(kServer, "Sort", false);
    p.ManagerEnabled = ini.ReadBool(kServer, "Manager.Enabled", false);
    // The port of a manager that is off is not used and may be 0.
    p.ManagerPort = RangedInteger(ini, kServer, "Manager.Port", 0,
                                  p.ManagerEnabled ? kPortRange : kPortOrNoneRange);
    p.BalloonEnabled = ini.ReadBool(kServer, "Balloon.Enabled", true);
    auto& app = p.UserAppTimeTable;
    app.SetExeName(ini.ReadString(kServer, "UserApp.ExeName", ""));
    app.SetExePath(ini.ReadString(kServer, "UserApp.ExePath", ""));
    app.SetExeCommand(ini.ReadString(kServer, "UserApp.ExeCommand", ""));
    app.SetCheckByDayWeek(ini.ReadBool(kServer, "UserApp.CheckByDayWeek", false));
    app.SetEnabled(ini.ReadBool(kServer, "UserApp.Enabled", false));
    app.SetTimeBefore(ReadTime(ini, "UserApp.TimeBefore"));
    app.SetTimeAfter(ReadTime(ini, "UserApp.TimeAfter"));
    p.OperationTime = ini.ReadInteger(kServer, "OperationTime", 0);

    for (int i = 0;; ++i) {
        const std::string index = FormatText("[%d]", i);
        const auto serial = ini.Value("Modems", "Value" + index);
        if (!serial) break;
        p.ModemList.Add(std::make_shared<TModemSettings>(
            *serial, ini.ReadString("Modems", "InitStr" + index, "")));
    }

    const auto all = AllObjects();
    if (ini.SectionExists("TREE") || !all) return;
    // Sections are numbered by the count of objects in the registry, 0 for a project opened anew.
    for (int number = all->Count();; ++number) {
        const std::string section = "OBJECT(" + std::to_string(number) + ")";
        if (!ini.SectionExists(section)) break;
        const int32_t port = RangedInteger(ini, section, "Port", 0, kPortOrNoneRange);
        auto object = TTreeNodeData::Create();
        object->SetName(ini.ReadString(section, "Name", TTreeNodeData::kNoName));
        object->SetPath(ini.ReadString(section, "Path", ""));
        object->ID().SetAsString(ini.ReadString(section, "Id", TIDData::kDefaultID));
        object->SetPort(static_cast<uint16_t>(port));
        object->ID().SetPassword(ini.ReadString(section, "Password", TIDData::kDefaultPassword));
        object->PhoneBook().SetAsString(ini.ReadString(section, "PhoneBook", ""));
        object->SetCommaText(ini.ReadString(section, "Comments", ""));
        object->SetInternPortMode(2);
    }
}

}  // namespace identsrv
