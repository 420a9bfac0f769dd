#include "console/qt/dialogs/UserPasswordDialog.h"
#include "console/qt/QtText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace identsrv {

TUserPasswordDialog::TUserPasswordDialog(TUserPasswordForm& form, QWidget* parent)
    : QDialog(parent), FForm(form) {
    setObjectName("UserPasswordDialog");
    const QString caption = Text(TUserPasswordForm::kCaption);
    setWindowTitle(caption);
    // The label names a new group in the dialog's other modes; in password mode it is empty.
    auto* label = new QLabel;
    label->setObjectName("NameLabel");
    FEdit = new QLineEdit;
    FEdit->setObjectName("NameEdit");
    FEdit->setAccessibleName(caption);
    FEdit->setEchoMode(QLineEdit::Password);
    FEdit->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    label->setBuddy(FEdit);
    FShow = new QCheckBox(Text("Показать пароль"));
    FShow->setObjectName("ShowPasswordBox");
    FShow->setAccessibleName(FShow->text());
    auto* apply = new QPushButton(Text("Применить"));
    apply->setObjectName("ApplyButton");
    apply->setAccessibleName(apply->text());
    apply->setDefault(true);
    auto* cancel = new QPushButton(Text("Отмена"));
    cancel->setObjectName("CancelButton");
    cancel->setAccessibleName(cancel->text());

    connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        FForm.Password.Edit(text.toStdString());
        Render();
    });
    connect(FShow, &QCheckBox::toggled, this, [this](bool checked) {
        FForm.ShowPassword = checked;
        Render();
    });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(FEdit);
    layout->addWidget(FShow);
    layout->addLayout(buttons);
    Render();
    FEdit->setFocus();
}

void TUserPasswordDialog::Apply() {
    const std::optional<std::string> accepted = FForm.Validate();
    if (!accepted) return;
    FAccepted = *accepted;
    accept();
}

void TUserPasswordDialog::Render() {
    const QString text = QString::fromStdString(FForm.Password.Text);
    if (FEdit->text() != text) FEdit->setText(text);
    const bool shown = FForm.ShowPassword && FForm.Password.MayShow();
    FShow->setEnabled(FForm.Password.MayShow());
    {
        const QSignalBlocker blocker(FShow);
        FShow->setChecked(shown);
    }
    FEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

}  // namespace identsrv
