// The new-group dialog: one line of text under a label, "Применить" and "Отмена", and
// "Показать пароль" in password mode. "Применить" checks the text by the form's rules and stays
// open while they refuse it; the dialog closes with the form holding the trimmed text.
#pragma once

#include <QDialog>

#include "console/model/forms/NewGroupForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace identsrv {

class TMessageBoxes;

class TNewGroupDialog : public QDialog {
  public:
    TNewGroupDialog(TNewGroupForm form, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The form as the dialog closed: Text is the accepted text.
    const TNewGroupForm& Form() const { return FForm; }

  private:
    void Apply();

    TNewGroupForm FForm;
    TMessageBoxes& FBoxes;
    QLabel* FLabel;
    QLineEdit* FEdit;
    QPushButton* FApply;
};

}  // namespace identsrv
