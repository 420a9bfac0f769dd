// The object parameters dialog ("Параметры объекта"): a form in, the edited form out. Its buttons
// ask the hooks: "Применить" whether the form is taken over (a refusal keeps it open), "+" for a
// free port, "Комментарий" for the comment dialog. It never touches the object itself.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/model/forms/ObjectParamsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace identsrv {

struct TObjectParamsHooks {
    // "Применить": the refusal, or empty once the form was taken over.
    std::function<std::string(const TObjectParamsForm&)> Accept;
    // Shows a refusal.
    std::function<void(const std::string&)> Refused;
    // "+": a free port, none when the operator chose none.
    std::function<std::optional<uint16_t>()> PickPort;
    // "Комментарий".
    std::function<void()> EditComment;
};

class TObjectParamsDialog : public QDialog {
  public:
    TObjectParamsDialog(const TObjectParamsForm& form, TObjectParamsHooks hooks,
                        QWidget* parent = nullptr);

    // The fields as they are now.
    TObjectParamsForm Form() const;
    // Every field but the listening mode and the two buttons.
    void SetToolsEnabled(bool enabled);

  private:
    void Fill(const TObjectParamsForm& form);
    void Apply();
    void PickPort();
    void LinkChanged();
    void ScheduleKindChanged();

    TObjectParamsForm FForm;
    TObjectParamsHooks FHooks;
    QLabel* FNameLabel;
    QLineEdit* FName;
    QLineEdit* FPort;
    QPushButton* FPortButton;
    QPushButton* FComment;
    std::array<QRadioButton*, 3> FListenModes{};
    QLineEdit* FID;
    QCheckBox* FStrictLink;
    QComboBox* FStrictPort;
    QLabel* FLinkMarker;
    QLineEdit* FPassword;
    QCheckBox* FShowPassword;
    QLineEdit* FPhone0;
    QLineEdit* FPhone1;
    QComboBox* FMode;
    QRadioButton* FByDayWeek;
    QComboBox* FDay;
    QRadioButton* FByMonth;
    QLineEdit* FNumsOfMonth;
    QLineEdit* FTimeBefore;
    QLineEdit* FTimeAfter;
    QLabel* FCreated;
    QLineEdit* FPause;
};

}  // namespace identsrv
