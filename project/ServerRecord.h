// The project settings that a Server record carries, listed once in the order of the record's
// fields: where the project holds each one, how its field is written and read, and its key in the
// legacy INI form. The record's writer and reader, the INI reader and the copy of the settings
// from one project to another all walk this list.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "project/ProjectFile.h"

namespace identsrv {

// The record's fields: the kind "Server", the settings and the field no setting holds, which is
// written as 0 and never read.
inline constexpr size_t kServerFields = 36;
inline constexpr size_t kUnusedServerField = 28;
// The fields every Server record has: the kind and fields 1 to 27.
inline constexpr size_t kServerRequired = 28;

// The section of the INI form that holds most settings.
inline constexpr std::string_view kIniServer = "Server";

// How a field is written and read where its type does not say it all.
enum class TFieldForm {
    Plain,             // by its type: decimal, Boolean ("-1" or "0"), time of day, list, text
    TimeOut,           // milliseconds, 1 to 4294967295
    Unsigned,          // 32 bits without sign, also read from a negative 32-bit number
    ManagerPort,       // a port, or 0 while the manager is off
    FirstUnknownPort,  // with the count after it, the pool of ports for unknown communicators
    // A password kept protected for the user (PasswordStore.h); one that cannot be recovered
    // reads as the default administrator password.
    Protected,
};

// The type of a setting's constants (its default in the INI form, its value in a short record):
// text for texts and lists.
template <typename Value>
struct TSettingConstant {
    using Type = Value;
};
template <>
struct TSettingConstant<std::string> {
    using Type = std::string_view;
};
template <>
struct TSettingConstant<TIntList> {
    using Type = std::string_view;
};

// A setting held in a data member of the project.
template <typename T>
struct TMemberPlace {
    using Value = T;
    T TCSRProjectFile::*Member;

    const T& Get(const TCSRProjectFile& project) const { return project.*Member; }
    void Set(TCSRProjectFile& project, T value) const { project.*Member = std::move(value); }
    void Copy(TCSRProjectFile& to, const TCSRProjectFile& from) const { Set(to, Get(from)); }
};

// A setting of the user application's time table, reached through its getter and setter.
template <typename Getter, typename Setter>
struct TUserAppPlace {
    using Value =
        std::remove_cvref_t<std::invoke_result_t<Getter, const TUserApplicationTimeTable&>>;
    Getter Read;
    Setter Write;

    Value Get(const TCSRProjectFile& project) const {
        return std::invoke(Read, project.UserAppTimeTable);
    }
    void Set(TCSRProjectFile& project, const Value& value) const {
        std::invoke(Write, project.UserAppTimeTable, value);
    }
    void Copy(TCSRProjectFile& to, const TCSRProjectFile& from) const { Set(to, Get(from)); }
};

// The remembered administrator password, in the clear.
struct TRememberedPassPlace {
    using Value = std::string;

    const std::string& Get(const TCSRProjectFile& project) const { return project.DefaultPass(); }
    void Set(TCSRProjectFile& project, std::string value) const {
        project.SetDefaultPass(std::move(value));
    }
    void Copy(TCSRProjectFile& to, const TCSRProjectFile& from) const { Set(to, Get(from)); }
};

// The administrator password: its stored form out, a stored form or a plain password in; a copy
// takes it as the other project holds it, not hashed anew.
struct TAdminPassPlace {
    using Value = std::string;

    std::string Get(const TCSRProjectFile& project) const { return project.AdminPass(); }
    void Set(TCSRProjectFile& project, const std::string& value) const {
        project.SetAdminPass(value);
    }
    void Copy(TCSRProjectFile& to, const TCSRProjectFile& from) const { to.CopyAdminPass(from); }
};

// Where the INI form keeps a setting: a key of a section; no key when the form lacks it.
struct TIniPlace {
    std::string_view Section;
    std::string_view Key;
};

// One setting of the Server record.
template <typename Place>
struct TServerSetting {
    using Value = typename Place::Value;
    using Constant = typename TSettingConstant<Value>::Type;

    size_t Field = 0;
    TFieldForm Form = TFieldForm::Plain;
    Place At;
    TIniPlace Ini = {};
    Constant IniDefault = {};  // the value when the INI form lacks the key
    // The value when a record is too short to have the field; nothing: the value stays.
    std::optional<Constant> Absent = {};
};

// The settings that the reading of others depends on.
inline constexpr TServerSetting kUnknownPortCountSetting{
    .Field = 4,
    .At = TMemberPlace{&TCSRProjectFile::BeginWithUnknownCount},
    .Ini = {kIniServer, "BeginWithUnknown.Count"}};
inline constexpr TServerSetting kManagerEnabledSetting{
    .Field = 15,
    .At = TMemberPlace{&TCSRProjectFile::ManagerEnabled},
    .Ini = {kIniServer, "Manager.Enabled"},
    .IniDefault = false};

// Every setting of the Server record, in the order of their fields.
constexpr auto ServerSettings() {
    using P = TCSRProjectFile;
    using App = TUserApplicationTimeTable;
    using enum TFieldForm;
    return std::tuple{
        TServerSetting{.Field = 1,
                       .Form = TimeOut,
                       .At = TMemberPlace{&P::ServerReadTimeOut},
                       .Ini = {kIniServer, "ReadTimeOut"},
                       .IniDefault = 12000u},
        TServerSetting{.Field = 2,
                       .Form = TimeOut,
                       .At = TMemberPlace{&P::ModemWaitAnswer},
                       .Ini = {kIniServer, "ModemWaitAnswer"},
                       .IniDefault = 25000u},
        TServerSetting{.Field = 3,
                       .Form = FirstUnknownPort,
                       .At = TMemberPlace{&P::BeginWithUnknown},
                       .Ini = {kIniServer, "BeginWithUnknown.Value"}},
        kUnknownPortCountSetting,
        TServerSetting{.Field = 5,
                       .At = TMemberPlace{&P::MaxLogCount},
                       .Ini = {kIniServer, "MaxLogCount"},
                       .IniDefault = 300},
        TServerSetting{.Field = 6,
                       .At = TMemberPlace{&P::MaxFrameCount},
                       .Ini = {kIniServer, "MaxFrameCount"},
                       .IniDefault = 300},
        TServerSetting{.Field = 7,
                       .Form = ManagerPort,
                       .At = TMemberPlace{&P::ManagerPort},
                       .Ini = {kIniServer, "Manager.Port"}},
        TServerSetting{.Field = 8,
                       .Form = Unsigned,
                       .At = TMemberPlace{&P::AutoCallInterval},
                       .Ini = {kIniServer, "AutoCall.Interval"},
                       .IniDefault = 5u},
        TServerSetting{.Field = 9,
                       .At = TMemberPlace{&P::DefaultPassFlag},
                       .Ini = {kIniServer, "DefaultPassFlag"}},
        TServerSetting{.Field = 10,
                       .At = TMemberPlace{&P::HideIfNotAdmin},
                       .Ini = {kIniServer, "HideApp"},
                       .IniDefault = true},
        TServerSetting{.Field = 11,
                       .At = TMemberPlace{&P::IgnoreDefaultPass},
                       .Ini = {kIniServer, "IgnoreDefaultPass"}},
        TServerSetting{.Field = 12,
                       .At = TMemberPlace{&P::TrafficEnabled},
                       .Ini = {kIniServer, "TrafficEnabled"}},
        TServerSetting{.Field = 13,
                       .At = TMemberPlace{&P::AutoCallEnabled},
                       .Ini = {kIniServer, "AutoCall.Enabled"}},
        TServerSetting{.Field = 14, .At = TMemberPlace{&P::SortData}, .Ini = {kIniServer, "Sort"}},
        kManagerEnabledSetting,
        TServerSetting{.Field = 16,
                       .At = TMemberPlace{&P::BalloonEnabled},
                       .Ini = {kIniServer, "Balloon.Enabled"},
                       .IniDefault = true},
        TServerSetting{.Field = 17,
                       .At = TUserAppPlace{&App::CheckByDayWeek, &App::SetCheckByDayWeek},
                       .Ini = {kIniServer, "UserApp.CheckByDayWeek"}},
        TServerSetting{.Field = 18,
                       .At = TUserAppPlace{&App::Enabled, &App::SetEnabled},
                       .Ini = {kIniServer, "UserApp.Enabled"}},
        TServerSetting{.Field = 19,
                       .At = TUserAppPlace{&App::TimeBefore, &App::SetTimeBefore},
                       .Ini = {kIniServer, "UserApp.TimeBefore"}},
        TServerSetting{.Field = 20,
                       .At = TUserAppPlace{&App::TimeAfter, &App::SetTimeAfter},
                       .Ini = {kIniServer, "UserApp.TimeAfter"}},
        TServerSetting{.Field = 21,
                       .At = TMemberPlace{&P::ExternalListGSM},
                       .Ini = {"ExternalPorts", "Value"}},
        TServerSetting{.Field = 22,
                       .Form = Protected,
                       .At = TRememberedPassPlace{},
                       .Ini = {kIniServer, "DefaultPass"},
                       .IniDefault = "739251"},
        TServerSetting{.Field = 23,
                       .At = TAdminPassPlace{},
                       .Ini = {kIniServer, "Admin"},
                       .IniDefault = "739251"},
        TServerSetting{.Field = 24,
                       .At = TMemberPlace{&P::UnknownObjectPath},
                       .Ini = {kIniServer, "UnknownObjectPath"},
                       .IniDefault = P::kDefaultUnknownObjectPath},
        TServerSetting{.Field = 25,
                       .At = TUserAppPlace{&App::ExeName, &App::SetExeName},
                       .Ini = {kIniServer, "UserApp.ExeName"}},
        TServerSetting{.Field = 26,
                       .At = TUserAppPlace{&App::ExePath, &App::SetExePath},
                       .Ini = {kIniServer, "UserApp.ExePath"}},
        TServerSetting{.Field = 27,
                       .At = TUserAppPlace{&App::ExeCommand, &App::SetExeCommand},
                       .Ini = {kIniServer, "UserApp.ExeCommand"}},
        TServerSetting{.Field = 29, .At = TMemberPlace{&P::IpInterface}},
        TServerSetting{.Field = 30,
                       .At = TMemberPlace{&P::ExternalListEth},
                       .Ini = {"ExternalPortsEth", "Value"}},
        TServerSetting{.Field = 31, .At = TMemberPlace{&P::ExceptionIpList}},
        TServerSetting{.Field = 32, .At = TMemberPlace{&P::ExceptionPortList}},
        TServerSetting{
            .Field = 33, .At = TMemberPlace{&P::ListenInternPortUnknComm}, .Absent = true},
        TServerSetting{.Field = 34, .At = TMemberPlace{&P::RequestPhonesUnknComm}, .Absent = false},
        TServerSetting{.Field = 35, .At = TMemberPlace{&P::BrushingColor}, .Absent = clWindow},
    };
}

inline constexpr size_t kServerSettingCount = std::tuple_size_v<decltype(ServerSettings())>;

// Calls visit with every setting of the Server record, in the order of their fields.
template <typename Visitor>
void ForEachServerSetting(Visitor&& visit) {
    std::apply([&visit](const auto&... setting) { (visit(setting), ...); }, ServerSettings());
}

// The fields of the settings, which hold every field after the kind but the unused one, in order.
static_assert([] {
    size_t expected = 1;
    const auto fields = std::apply(
        [](const auto&... setting) { return std::array{setting.Field...}; }, ServerSettings());
    for (const size_t field : fields) {
        if (expected == kUnusedServerField) ++expected;
        if (field != expected++) return false;
    }
    return expected == kServerFields;
}());

}  // namespace identsrv
