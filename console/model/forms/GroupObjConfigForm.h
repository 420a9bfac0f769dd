// The group configuration dialog without a window: its settings as plain values, with the
// enabling of its edits and check boxes. The settings stay from one use to the next; the
// comment settings are read again when the replies to the queries arrive.
#pragma once

#include <string>

namespace identsrv {

struct TGroupObjConfigForm {
    // "Изменить шаблон названия объектов" and its two edit lines.
    bool Rename = true;
    std::string NameTemplate;
    std::string FirstNumber;
    // "Изменить шаблон комментария объектов": enables the comment settings and the meter query.
    bool ChangeComment = true;
    std::string CommentTemplate;
    bool ClearComment = false;
    // The queries.
    bool QueryModelAndVersion = false;
    bool QueryBaseStation = false;
    bool QueryMeter = false;
    bool QueryPhones = false;
    bool SyncMeterClock = false;

    // Unchecking the comment switch also unchecks what it enables.
    void SetChangeComment(bool value);

    // The name template and the first number.
    bool NameEditsEnabled() const { return Rename; }
    // The comment template, "Стирать старый комментарий" and the meter query.
    bool CommentControlsEnabled() const { return ChangeComment; }

    bool operator==(const TGroupObjConfigForm&) const = default;
};

}  // namespace identsrv
