#include "console/qt/dialogs/NewGroupDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/qt/MessageBoxes.h"
#include "console/qt/QtText.h"

namespace identsrv {

TNewGroupDialog::TNewGroupDialog(TNewGroupForm form, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      FForm(std::move(form)),
      FBoxes(boxes),
      FLabel(new QLabel(Text(FForm.Label))),
      FEdit(new QLineEdit(Text(FForm.Text))),
      FApply(new QPushButton(QString::fromUtf8("Применить"))) {
    setObjectName("frmNewDirectory");
    setWindowTitle(Text(FForm.Caption));
    FLabel->setVisible(!FForm.Label.empty());
    FLabel->setBuddy(FEdit);
    FEdit->setObjectName("Edit1");
    // A screen reader names the line by its label, or by the dialog's caption without one.
    FEdit->setAccessibleName(Text(FForm.Label.empty() ? FForm.Caption : FForm.Label));
    FEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    FEdit->selectAll();

    auto* buttons = new QDialogButtonBox;
    FApply->setObjectName("ApplyButton");
    FApply->setAccessibleName(FApply->text());
    FApply->setDefault(true);
    FApply->setEnabled(FForm.ApplyEnabled);
    auto* cancel = new QPushButton(QString::fromUtf8("Отмена"));
    cancel->setObjectName("CancelButton");
    cancel->setAccessibleName(cancel->text());
    buttons->addButton(FApply, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(FApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    layout->addWidget(FEdit);
    layout->addWidget(buttons);
    setTabOrder(FEdit, FApply);
    setTabOrder(FApply, cancel);
}

void TNewGroupDialog::Apply() {
    if (!FApply->isEnabled()) return;
    FForm.Text = FEdit->text().toStdString();
    const TNewGroupForm::TCheck check = FForm.Validate();
    if (!check.Error.empty()) FBoxes.Error(Text(check.Error));
    if (!check.Accepted) return;
    FForm.Text = FForm.Result();
    accept();
}

}  // namespace identsrv
