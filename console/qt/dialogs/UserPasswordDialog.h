// "Пароль пользователя": the name-entry dialog in password mode, an edit masked with asterisks,
// the check box "Показать пароль" and the buttons "Применить" and "Отмена". It shows its form and
// closes with OK only on a text the form accepts.
#pragma once

#include <QDialog>
#include <string>

#include "console/model/forms/UserPasswordForm.h"

class QCheckBox;
class QLineEdit;

namespace identsrv {

class TUserPasswordDialog : public QDialog {
  public:
    TUserPasswordDialog(TUserPasswordForm& form, QWidget* parent);

    // The text "Применить" accepted.
    const std::string& Accepted() const { return FAccepted; }

  private:
    void Apply();
    void Render();

    TUserPasswordForm& FForm;
    QLineEdit* FEdit = nullptr;
    QCheckBox* FShow = nullptr;
    std::string FAccepted;
};

}  // namespace identsrv
