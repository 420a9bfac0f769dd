#include "console/model/forms/ObjectParamsForm.h"

#include <algorithm>

#include "platform/DateTimeText.h"
#include "platform/FormatText.h"
#include "platform/LocalTime.h"
#include "platform/TextForms.h"
#include "platform/Utf8.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

constexpr size_t kIDLength = 10;

std::vector<std::string> StrictPortTexts(const TCSRProjectFile& project) {
    std::vector<std::string> ports;
    for (const TIntList* list : {&project.ExternalListGSM, &project.ExternalListEth}) {
        for (int i = 0; i < list->Count(); ++i) ports.push_back(std::to_string(list->GetValue(i)));
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

// A number of a field, or nothing when the text is not one.
std::optional<int64_t> NumberOf(const std::string& text) {
    return ReadInt64(TrimBlanks(text));
}

uint16_t StrictPortOf(const TObjectParamsForm& form) {
    if (!form.StrictLink) return 0;
    const auto port = NumberOf(form.StrictPort);
    return port && *port > 0 && *port <= 0xFFFF ? static_cast<uint16_t>(*port) : 0;
}

std::string TrimmedName(const TObjectParamsForm& form) {
    return std::string(TrimBlanks(form.Name));
}

bool InList(const TIntList& list, int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX &&
           list.IndexOf(static_cast<int32_t>(value)) >= 0;
}

std::string DuplicateIDRefusal(const TObjectParamsForm& form, const TTreeNodeData& object) {
    if (object.MarkAsUnknown() || form.ID == TIDData::kDefaultID) return {};
    const auto all = AllObjects();
    if (!all) return {};
    const std::string id = TenCharacterID(form.ID);
    const uint16_t strictPort = StrictPortOf(form);
    std::string other;
    all->ForEach([&](const TTreeNodeDataList::TObject& candidate) {
        if (!other.empty() || candidate.get() == &object) return;
        if (candidate->ID().StrictPort() == strictPort && candidate->ID().ID() == id)
            other = candidate->FullPathAndName();
    });
    return other.empty() ? std::string()
                         : "Объект с таким идентификатором уже существует \"" + other + "\"";
}

std::string PortRefusal(const TObjectParamsForm& form, const TTreeNodeData& object,
                        const TCSRProjectFile& project) {
    const int64_t port = NumberOf(form.Port).value_or(0);
    if (port < 0 || port > 0xFFFF)
        return "Величина " + std::to_string(port) + OutOfRangeText(0, 0xFFFF);
    bool used = InList(project.ExternalListGSM, port) || InList(project.ExternalListEth, port) ||
                (project.ManagerEnabled && port == project.ManagerPort);
    // Port 0 is no port: objects without one do not clash.
    if (!used && port != 0) {
        if (const auto all = AllObjects()) {
            all->ForEach([&](const TTreeNodeDataList::TObject& candidate) {
                if (candidate.get() != &object && candidate->Port() == port) used = true;
            });
        }
    }
    return used
               ? FormatText("Внутренний порт %d уже используется, или имеет специальное назначение",
                            static_cast<int>(port))
               : std::string();
}

std::string ModeRefusal(const TObjectParamsForm& form) {
    const bool first = form.Mode == pmVoice1 || form.Mode == pmCSD1 || form.Mode == pmVoice1Or2 ||
                       form.Mode == pmCSD1or2;
    const bool second = form.Mode == pmVoice2 || form.Mode == pmCSD2 || form.Mode == pmVoice1Or2 ||
                        form.Mode == pmCSD1or2;
    const char* missing = nullptr;
    if (first && form.Phone0.empty())
        missing = "1-го телефонного номера";
    else if (second && form.Phone1.empty())
        missing = "2-го телефонного номера";
    return missing ? FormatText("Данный режим автодозвона можно установить лишь при наличии %s",
                                missing)
                   : std::string();
}

}  // namespace

std::vector<std::string> ListenModeTexts() {
    return {kInternPortModeTexts.begin(), kInternPortModeTexts.end()};
}

std::vector<std::string> PhoneCallModeTexts() {
    return {kPhoneCallModeTexts.begin(), kPhoneCallModeTexts.end()};
}

std::vector<std::string> DayKindTexts() {
    return {kTypeOfDayTexts.begin(), kTypeOfDayTexts.end()};
}

std::string HourMinuteText(double time) {
    const std::string text = WriteTimeText(time);
    return (text.find(':') == 1 ? '0' + text : text).substr(0, 5);
}

std::string TenCharacterID(const std::string& text) {
    const size_t length = Utf8Length(text);
    if (length >= kIDLength) return text.substr(Utf8PrefixLength(text, length - kIDLength));
    return std::string(kIDLength - length, '0') + text;
}

TObjectParamsForm ObjectParamsFormOf(const TTreeNodeData& object, const std::string& name,
                                     const TCSRProjectFile& project, bool allEnabled, double now) {
    TObjectParamsForm form;
    if (object.MarkAsUnknown()) {
        form.Caption = kUnknownObjectCaption;
        form.NameLabel = kUnknownObjectNameLabel;
    } else if (MillisecondsBetween(object.DateCreate(), now) < kNewObjectMs) {
        form.Caption = kNewObjectCaption;
        form.NameLabel = kNewObjectNameLabel;
    } else {
        form.Caption = kObjectCaption;
        form.NameLabel = kObjectNameLabel;
    }
    form.NameHint = "Путь к объекту - \"" + object.Path() + "\"";
    form.Created = "Объект создан - " + WriteDateTimeText(object.DateCreate());
    form.AllEnabled = allEnabled;
    form.StrictPorts = StrictPortTexts(project);

    form.Name = name;
    form.Port = std::to_string(object.Port());
    form.InternPortMode = object.InternPortMode();
    form.ID = object.ID().ID();
    form.StrictLink = object.ID().StrictLink();
    const std::string strict = std::to_string(object.ID().StrictPort());
    if (form.StrictLink && std::find(form.StrictPorts.begin(), form.StrictPorts.end(), strict) !=
                               form.StrictPorts.end())
        form.StrictPort = strict;
    form.Password = object.ID().Password();
    const TPhoneBook& book = object.PhoneBook();
    form.Phone0 = book.Phone0();
    form.Phone1 = book.Phone1();
    form.Mode = book.Mode();
    form.CheckByDayWeek = book.CheckByDayWeek();
    form.TypeOfDay = book.TypeOfDay();
    form.NumsOfMonth = book.NumsOfMonth();
    form.TimeBefore = HourMinuteText(book.TimeBefore());
    form.TimeAfter = HourMinuteText(book.TimeAfter());
    form.InterAnswerTimeout = std::to_string(object.InterAnswerTimeout());
    return form;
}

std::string ObjectParamsRefusal(const TObjectParamsForm& form, const TTreeNodeData& object,
                                const TCSRProjectFile& project) {
    const std::string name = TrimmedName(form);
    if (name.empty() || name.find('\\') != std::string::npos)
        return "Недопустимые символы в строке имени объекта";
    if (std::string refusal = DuplicateIDRefusal(form, object); !refusal.empty()) return refusal;
    if (std::string refusal = PortRefusal(form, object, project); !refusal.empty()) return refusal;
    return ModeRefusal(form);
}

TObjectChanges ObjectParamsChanges(const TObjectParamsForm& form) {
    TObjectChanges changes;
    changes.Name = TrimmedName(form);
    changes.StrictPort = StrictPortOf(form);
    changes.Password = form.Password;
    changes.ID = TenCharacterID(form.ID);
    const int64_t port = NumberOf(form.Port).value_or(0);
    changes.Port = static_cast<uint16_t>(std::clamp<int64_t>(port, 0, 0xFFFF));
    changes.Phone0 = form.Phone0;
    changes.Phone1 = form.Phone1;
    changes.Mode = static_cast<uint8_t>(std::clamp(form.Mode, 0, pmTop - 1));
    changes.CheckByDayWeek = form.CheckByDayWeek;
    changes.TypeOfDay = static_cast<TTypeOfDay>(std::clamp(form.TypeOfDay, 0, int{ptSunday}));
    changes.NumsOfMonth = form.NumsOfMonth;
    changes.TimeBefore = ReadTimeText(form.TimeBefore).value_or(0);
    changes.TimeAfter = ReadTimeText(form.TimeAfter).value_or(0);
    changes.InternPortMode = static_cast<uint8_t>(
        form.InternPortMode >= 0 && form.InternPortMode < kInternPortModeCount ? form.InternPortMode
                                                                               : 0);
    const int64_t pause = NumberOf(form.InterAnswerTimeout).value_or(0);
    changes.InterAnswerTimeout =
        pause >= INT32_MIN && pause <= INT32_MAX ? static_cast<int32_t>(pause) : 0;
    return changes;
}

void ApplyObjectParams(const TObjectParamsForm& form, TTreeNodeData& object,
                       TCSRProjectFile& project) {
    object.Apply(ObjectParamsChanges(form));
    TTreeNodeDataList::Refresh();
    project.SetChangeData(true);
    AddToLogBox("Изменения параметров объекта - " + object.FullPathAndName(), lbInfo,
                object.shared_from_this());
}

}  // namespace identsrv
