// What an edit of an object changes, to be written in one operation (TTreeNodeData::Apply): only
// the fields given are written, and each side effect happens once, after the fields it follows
// from: the lists' look-up indexes learn of the new keys once, a new internal port unbinds the
// old one once, a new colour moves the object between the highlight view lists once, a new
// listening mode starts or stops the listening once, on the new port, and a new port alone listens
// again, once, where the listening mode (or the operator, in mode 0) had the old one listen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/TextForms.h"
#include "registry/TimeTable.h"

namespace identsrv {

struct TObjectChanges {
    std::optional<std::string> Name;
    std::optional<std::string> Path;
    std::optional<std::string> CommaText;
    std::optional<std::string> ID;
    std::optional<std::string> Password;
    std::optional<uint16_t> StrictPort;
    std::optional<std::string> Phone0;
    std::optional<std::string> Phone1;
    std::optional<uint8_t> Mode;  // TPhoneCallMode
    std::optional<bool> CheckByDayWeek;
    std::optional<TTypeOfDay> TypeOfDay;
    std::optional<std::string> NumsOfMonth;
    std::optional<double> TimeBefore;
    std::optional<double> TimeAfter;
    std::optional<int32_t> InterAnswerTimeout;
    std::optional<uint16_t> Port;
    std::optional<TColor> BrushingColor;
    std::optional<uint8_t> InternPortMode;
};

}  // namespace identsrv
