// The object parameters dialog's form: one object's fields as the dialog shows them, made from the
// object and the project, checked on "Применить" with the refusals in their order, and written
// back to the object in one operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry/ObjectChanges.h"

namespace identsrv {

class TCSRProjectFile;
class TTreeNodeData;

struct TObjectParamsForm {
    // Around the fields: the caption and the name's label by the kind of object, the name's hint
    // with the object's path, the creation label.
    std::string Caption;
    std::string NameLabel;
    std::string NameHint;
    std::string Created;
    // All fields can be edited; otherwise only the listening mode.
    bool AllEnabled = true;
    // The external ports an identifier can be bound to: GSM then Ethernet ports, as decimal texts
    // sorted as texts.
    std::vector<std::string> StrictPorts;

    std::string Name;
    std::string Port;
    // 0 to 2; -1 when none is chosen.
    int InternPortMode = 0;
    std::string ID;
    bool StrictLink = false;
    // The chosen entry of StrictPorts; empty when none is.
    std::string StrictPort;
    std::string Password;
    bool ShowPassword = false;
    std::string Phone0;
    std::string Phone1;
    // The autocall mode's index in the mode list.
    int Mode = 0;
    bool CheckByDayWeek = true;
    // The day kind's index in the day list.
    int TypeOfDay = 0;
    std::string NumsOfMonth;
    // "hh:mm".
    std::string TimeBefore;
    std::string TimeAfter;
    std::string InterAnswerTimeout;

    bool operator==(const TObjectParamsForm&) const = default;
};

// The caption and the name label of each kind of object.
inline constexpr const char* kUnknownObjectCaption = "Параметры неизвестного объекта";
inline constexpr const char* kUnknownObjectNameLabel = "Название неизвестного объекта";
inline constexpr const char* kNewObjectCaption = "Параметры нового объекта";
inline constexpr const char* kNewObjectNameLabel = "Название нового объекта";
inline constexpr const char* kObjectCaption = "Параметры объекта";
inline constexpr const char* kObjectNameLabel = "Название объекта";
// An object younger than this is a new one.
inline constexpr double kNewObjectMs = 1000;

// The texts of the dialog's choices in the order of their values: the listening modes, the
// autocall modes, the day kinds.
std::vector<std::string> ListenModeTexts();
std::vector<std::string> PhoneCallModeTexts();
std::vector<std::string> DayKindTexts();

// The form of an object with name as its initial name; now is the local time in days.
TObjectParamsForm ObjectParamsFormOf(const TTreeNodeData& object, const std::string& name,
                                     const TCSRProjectFile& project, bool allEnabled, double now);

// "hh:mm" of a time of day: the time text with a leading zero for a one-digit hour, cut to five
// characters.
std::string HourMinuteText(double time);
// The identifier exactly ten characters long: its last ten, or padded on the left with "0".
std::string TenCharacterID(const std::string& text);

// The first refusal of the form for the object, in the order the dialog checks them; empty when
// the form can be taken over.
std::string ObjectParamsRefusal(const TObjectParamsForm& form, const TTreeNodeData& object,
                                const TCSRProjectFile& project);

// The changes that taking over an accepted form writes.
TObjectChanges ObjectParamsChanges(const TObjectParamsForm& form);

// Takes an accepted form over in one operation, then asks for the group's refresh, marks the
// project changed and logs "Изменения параметров объекта - " with the object's path and name.
void ApplyObjectParams(const TObjectParamsForm& form, TTreeNodeData& object,
                       TCSRProjectFile& project);

}  // namespace identsrv
