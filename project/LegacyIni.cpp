/*
 * Recognises a project stored as INI text and loads it into a TCSRProjectFile and the object
 * registry. The lines are joined into one TIniFile, then read in three passes: the server
 * settings, the modems, the objects. Each setting describes its own section, key, default and
 * form; IniValue picks the reading method by value type, and IniInteger adds the range rules of
 * ports and timeouts. A value that breaks such a rule throws through BadKey and ends the load,
 * leaving what was already read in place.
 */
#include "project/LegacyIni.h"

#include <algorithm>
#include <stdexcept>

#include "platform/DateTimeText.h"
#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "project/IniFile.h"
#include "project/ProjectContainer.h"
#include "project/ProjectFile.h"
#include "project/ServerRecord.h"
#include "project/ValueRanges.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

[[noreturn]] void BadKey(std::string_view section, std::string_view key, const std::string& what) {
    throw std::runtime_error("раздел " + std::string(section) + ", ключ " + std::string(key) +
                             ": " + what);
}

// An integer that the setting can hold; one outside range is refused, never wrapped.
int32_t RangedInteger(const TIniFile& ini, std::string_view section, std::string_view key,
                      int32_t defaultValue, TValueRange range) {
    const int32_t value = ini.ReadInteger(section, key, defaultValue);
    // The default is checked as well, so a missing key passes only if its default lies in the
    // range.
    if (const auto refusal = RangeRefusal(value, range)) BadKey(section, key, *refusal);
    return value;
}

// Declared ahead because IniInteger and IniValue call each other: the rule for one port setting
// depends on the value of a second setting.
template <typename Setting>
typename Setting::Value IniValue(const TIniFile& ini, const Setting& setting,
                                 const TCSRProjectFile& p);

// An integer setting of the INI form in the form its setting has.
template <typename Setting>
int64_t IniInteger(const TIniFile& ini, const Setting& setting, const TCSRProjectFile& p) {
    const auto [section, key] = setting.Ini;
    const auto defaultValue = static_cast<int32_t>(setting.IniDefault);
    switch (setting.Form) {
        case TFieldForm::TimeOut:
            return RangedInteger(ini, section, key, defaultValue, kTimeOutRange);
        case TFieldForm::ManagerPort:
            return RangedInteger(ini, section, key, defaultValue,
                                 ManagerPortRange(IniValue(ini, kManagerEnabledSetting, p)));
        // The first port is judged together with the pool size, read from its own key. A refusal
        // names the key of the first port, even when the size is what makes the pair unfit.
        case TFieldForm::FirstUnknownPort: {
            const int32_t first = ini.ReadInteger(section, key, defaultValue);
            const int32_t count = IniValue(ini, kUnknownPortCountSetting, p);
            if (const auto refusal = UnknownPoolRefusal(first, count))
                BadKey(section, key, *refusal);
            return first;
        }
        default:
            return ini.ReadInteger(section, key, defaultValue);
    }
}

// The value of a setting in the INI form; a list is read into the project's one.
template <typename Setting>
typename Setting::Value IniValue(const TIniFile& ini, const Setting& setting,
                                 const TCSRProjectFile& p) {
    using Value = typename Setting::Value;
    const auto [section, key] = setting.Ini;
    if constexpr (std::is_same_v<Value, bool>) {
        return ini.ReadBool(section, key, setting.IniDefault);
    } else if constexpr (std::is_integral_v<Value>) {
        return static_cast<Value>(IniInteger(ini, setting, p));
    } else if constexpr (std::is_same_v<Value, double>) {
        return ReadTimeText(ini.ReadString(section, key, "")).value_or(setting.IniDefault);
    } else if constexpr (std::is_same_v<Value, TIntList>) {
        // Starts from the list the project already holds and replaces its contents from the text;
        // only the caller's Set stores the result.
        TIntList list = setting.At.Get(p);
        list.SetResultString(ini.ReadString(section, key, setting.IniDefault));
        return list;
    } else {
        return ini.ReadString(section, key, setting.IniDefault);
    }
}

}  // namespace

bool IsLegacyIniHeader(std::string_view line) {
    line = TrimBlanks(line, kIniBlanks);
    // The size test comes first because front() and back() must not be called on an empty line. A
    // line such as " [ SERVER ] " is trimmed outside, then inside the brackets, and matches.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    return SameTextIgnoringCase(TrimBlanks(line.substr(1, line.size() - 2), kIniBlanks),
                                kIniServer);
}

bool IsLegacyIniProject(const std::vector<std::string>& lines) {
    // One matching header on any line is enough; it need not come first.
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return IsLegacyIniHeader(line); });
}

void ReadLegacyIniProject(const std::vector<std::string>& lines, TCSRProjectFile& p) {
    const TIniFile ini(JoinTextLines(lines));
    ForEachServerSetting([&](const auto& setting) {
        // A setting without an INI key is skipped, so the project keeps the value it had.
        if (!setting.Ini.Key.empty()) setting.At.Set(p, IniValue(ini, setting, p));
    });
    // The INI form's own setting, which no record carries.
    p.OperationTime = ini.ReadInteger(kIniServer, "OperationTime", 0);

    // Modems are numbered from 0 and reading stops at the first missing number: with "Value[0]"
    // and "Value[2]" only the first is loaded. A missing "InitStr" does not stop it, and gives an
    // empty string.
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
        // The port is checked before Create, so a refused one throws without an object having been
        // made for this section.
        const int32_t port = RangedInteger(ini, section, "Port", 0, kPortOrNoneRange);
        auto object = TTreeNodeData::Create();
        object->SetName(ini.ReadString(section, "Name", TTreeNodeData::kNoName));
        object->SetPath(ini.ReadString(section, "Path", ""));
        object->ID().SetAsString(ini.ReadString(section, "Id", TIDData::kDefaultID));
        object->SetPort(static_cast<uint16_t>(port));
        object->ID().SetPassword(ini.ReadString(section, "Password", TIDData::kDefaultPassword));
        object->PhoneBook().SetAsString(ini.ReadString(section, "PhoneBook", ""));
        object->SetCommaText(ini.ReadString(section, "Comments", ""));
        object->SetInternPortMode(ipmAlways);
    }
}

}  // namespace identsrv
