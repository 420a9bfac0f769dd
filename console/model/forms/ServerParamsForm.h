// The server parameters dialog without a window: its seven pages as plain values made from the
// project, the enabling of their fields, the exception addresses and the port pickers' rules,
// the checks of "Применить" and taking every page over into the project in one operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextForms.h"

namespace identsrv {

class TCSRProjectFile;

// "Проект": the project file's and the start-up's options.
struct TProjectPage {
    bool AutoSaveProject = false;
    bool HistoryEnabled = false;
    // "Данные сохранять в текстовом формате": the project file written uncompressed.
    bool TextFormat = true;
    bool IgnoreDefaultPass = false;
    bool SortData = false;
    bool DuplicateEnabled = false;
    bool RunOnStart = false;

    bool operator==(const TProjectPage&) const = default;
};

// "Порты TCP/IP": the listening ports, the unknown communicators and the manager service.
struct TPortsPage {
    std::string IpInterface;
    std::string ExternalListGSM;
    std::string ExternalListEth;
    std::string BeginWithUnknown;
    std::string BeginWithUnknownCount;
    bool ListenInternPortUnknComm = false;
    bool RequestPhonesUnknComm = false;
    std::string UnknownObjectPath;
    bool ManagerEnabled = false;
    std::string ManagerPort;

    bool operator==(const TPortsPage&) const = default;
};

// "Общие параметры": the two time-outs and the objects' highlight color.
struct TGeneralPage {
    std::string ServerReadTimeOut;
    std::string ModemWaitAnswer;
    TColor BrushingColor = 0;

    bool operator==(const TGeneralPage&) const = default;
};

// "Параметры дозвона".
struct TAutoCallPage {
    bool AutoCallEnabled = false;
    // Whole minutes.
    std::string AutoCallInterval;

    bool IntervalEnabled() const { return AutoCallEnabled; }
    bool operator==(const TAutoCallPage&) const = default;
};

// "Фрейм-монитор и лог".
struct TLogSizesPage {
    std::string MaxLogCount;
    std::string MaxFrameCount;

    bool operator==(const TLogSizesPage&) const = default;
};

// "Приложение пользователя": the program started by schedule and its schedule.
struct TUserAppPage {
    bool Enabled = false;
    std::string ExeName;
    std::string ExePath;
    std::string ExeCommand;
    bool CheckByDayWeek = false;
    int TypeOfDay = 0;
    std::string NumsOfMonth;
    // hh:mm
    std::string TimeBefore;
    std::string TimeAfter;

    // The texts of the day list, in the order of its indexes.
    static const std::array<const char*, 8>& DayKindTexts();

    // The application's texts, times and the two radio buttons.
    bool FieldsEnabled() const { return Enabled; }
    bool DayListEnabled() const { return Enabled && CheckByDayWeek; }
    bool NumsOfMonthEnabled() const { return !DayListEnabled(); }
    bool operator==(const TUserAppPage&) const = default;
};

// The exceptions: addresses linked without identification and ports the program never uses.
struct TExceptionsPage {
    std::vector<std::string> Addresses;
    std::string ExceptionPortList;

    // "Добавить": each part a whole number 0 to 255, joined by dots, added unless present; false
    // when nothing was added.
    bool AddAddress(const std::array<std::string, 4>& parts);
    // "Удалить": the addresses at the given rows go.
    void RemoveAddresses(const std::vector<size_t>& rows);
    bool operator==(const TExceptionsPage&) const = default;
};

struct TServerParamsForm {
    TProjectPage Project;
    TPortsPage Ports;
    TGeneralPage General;
    TAutoCallPage AutoCall;
    TLogSizesPage LogSizes;
    TUserAppPage UserApp;
    TExceptionsPage Exceptions;
    // Ports and the interface are edited only while the server is idle.
    bool ServerIdle = true;
    // "Применить" needs the administrator level.
    bool AdminLevel = false;

    static constexpr uint32_t kDefaultServerReadTimeOut = 12000;
    static constexpr uint32_t kDefaultModemWaitAnswer = 15000;
    static constexpr int32_t kDefaultLogCount = 300;
    static constexpr uint32_t kDefaultAutoCallMinutes = 5;

    // The fields as the project holds them.
    static TServerParamsForm Of(const TCSRProjectFile& project, bool serverIdle);

    bool PortsEditable() const { return ServerIdle; }
    bool ApplyEnabled() const { return AdminLevel; }

    // Why the fields cannot be taken over, the first fault met: a port list or a days-of-month
    // text that does not parse, or a number the project cannot hold; nothing when they can.
    std::optional<std::string> Validate() const;
    // "Применить" after Validate: every field into the project, TrafficEnabled off and the
    // project marked changed. Nothing is taken over when the history folder cannot be made.
    void Apply(TCSRProjectFile& project) const;

    bool operator==(const TServerParamsForm&) const = default;
};

// The "+" of a port list: the list's text with port added; raises the list's parse error.
std::string AddPortToListText(const std::string& list, uint16_t port);

// A time of day as the dialogs show it: hh:mm.
std::string ShortTimeText(double days);

}  // namespace identsrv
