// The administrator password dialog: its three pages in one place under the buttons "Назад",
// "Далее" and "Отмена". It shows its form and hands every action to it; the change's two message
// boxes go to the message boxes.
#pragma once

#include <QDialog>

#include "console/model/forms/AdminPasswordForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace identsrv {

class TMessageBoxes;

class TAdminPasswordDialog : public QDialog {
  public:
    TAdminPasswordDialog(TAdminPasswordForm& form, TMessageBoxes& boxes, QWidget* parent);

    // Esc and the window's close button cancel only while "Отмена" is enabled.
    void reject() override;

  private:
    QWidget* MakeEnterPage();
    QWidget* MakeMessagePage();
    QWidget* MakeChangePage();
    void Next();
    void ChangePassword();
    // Shows the form; the page's first control takes the focus when the page changed.
    void Render();

    TAdminPasswordForm& FForm;
    TMessageBoxes& FBoxes;
    TAdminPasswordForm::TPage FShownPage = TAdminPasswordForm::TPage::Enter;
    QStackedWidget* FPages = nullptr;
    QLineEdit* FPassword = nullptr;
    QCheckBox* FShowPassword = nullptr;
    QCheckBox* FRemember = nullptr;
    QLabel* FResult = nullptr;
    QPushButton* FChangePage = nullptr;
    QLineEdit* FOld = nullptr;
    QLineEdit* FNew = nullptr;
    QCheckBox* FShowChanged = nullptr;
    QPushButton* FChange = nullptr;
    QPushButton* FBack = nullptr;
    QPushButton* FNext = nullptr;
    QPushButton* FCancel = nullptr;
};

}  // namespace identsrv
