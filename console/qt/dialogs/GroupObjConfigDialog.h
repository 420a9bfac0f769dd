// "Групповое конфигурирование объектов": the name and comment templates, the queries and the
// meters' clock for the selected objects. A form in, a form out.
#pragma once

#include <QDialog>

#include "console/model/forms/GroupObjConfigForm.h"

class QCheckBox;
class QLineEdit;

namespace identsrv {

class TGroupObjConfigDialog : public QDialog {
  public:
    explicit TGroupObjConfigDialog(const TGroupObjConfigForm& form, QWidget* parent = nullptr);

    // The settings as they stand.
    TGroupObjConfigForm Form() const;

  private:
    void ApplyEnabling();

    QCheckBox* FRename = nullptr;
    QLineEdit* FNameTemplate = nullptr;
    QLineEdit* FFirstNumber = nullptr;
    QCheckBox* FChangeComment = nullptr;
    QLineEdit* FCommentTemplate = nullptr;
    QCheckBox* FClearComment = nullptr;
    QCheckBox* FModelAndVersion = nullptr;
    QCheckBox* FBaseStation = nullptr;
    QCheckBox* FMeter = nullptr;
    QCheckBox* FPhones = nullptr;
    QCheckBox* FClock = nullptr;
};

}  // namespace identsrv
