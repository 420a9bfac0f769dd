/*
 * Builds three stacked pages over a form that holds the whole state, and keeps the widgets a
 * picture of it. An action of the operator goes into the form first, and Render then copies the
 * form back into the widgets wherever other controls depend on the change. Render touches the
 * widgets of all three pages, so they must all exist before its first call. The form is the
 * caller's and is written to directly: it must outlive the dialog, and what was typed stays in it
 * after a cancel.
 */
#include "console/qt/dialogs/AdminPasswordDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "console/model/ConsoleModel.h"
#include "console/qt/Colours.h"
#include "console/qt/ConsoleIcons.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/QtText.h"

namespace identsrv {

namespace {

using TPage = TAdminPasswordForm::TPage;

// Hands the widget back under its own type, so that creating and naming it fit into one
// expression.
template <class T>
T* Named(T* widget, const char* name, const QString& accessible) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessible);
    return widget;
}

// The box is made without a parent; adding it to a page's layout gives it to the page, which then
// deletes it.
QCheckBox* CheckBox(const char* name, const char* text) {
    return Named(new QCheckBox(Text(text)), name, Text(text));
}

QPushButton* Button(const char* name, const char* text) {
    return Named(new QPushButton(Text(text)), name, Text(text));
}

// The label must carry its text before the call, since that text becomes the field's accessible
// name. The field starts masked, and Render decides afterwards whether it is shown.
QLineEdit* PasswordEdit(const char* name, QLabel* label) {
    auto* edit = Named(new QLineEdit, name, label->text());
    edit->setEchoMode(QLineEdit::Password);
    label->setBuddy(edit);
    return edit;
}

// Puts text into an edit unless it holds it already, which would move the cursor.
void SetText(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // setText emits textChanged but not textEdited, the signal the handlers listen to, so Render
    // does not feed its own text back into the form.
    if (edit->text() != value) edit->setText(value);
}

// Blocks toggled while Render sets the box. Otherwise the handler would write the displayed state
// into the form and call Render again from inside Render.
void SetChecked(QCheckBox* box, bool checked) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void SetShown(QLineEdit* edit, bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

}  // namespace

TAdminPasswordDialog::TAdminPasswordDialog(TAdminPasswordForm& form, TMessageBoxes& boxes,
                                           QWidget* parent)
    : QDialog(parent), FForm(form), FBoxes(boxes) {
    setObjectName("AdminPasswordDialog");
    setWindowTitle(Text(TAdminPasswordForm::kCaption));
    FPages = new QStackedWidget;
    FPages->setObjectName("Pages");
    // Render uses the page's enum value as the index in this stack, so the pages must be added in
    // the order of TPage.
    FPages->addWidget(MakeEnterPage());
    FPages->addWidget(MakeMessagePage());
    FPages->addWidget(MakeChangePage());

    FBack = Button("BackButton", "Назад");
    FNext = Button("NextButton", "Далее");
    FCancel = Button("CancelButton", "Отмена");
    // Enter pressed in a password field acts as this button while it is enabled.
    FNext->setDefault(true);
    connect(FBack, &QPushButton::clicked, this, [this] {
        FForm.Back();
        Render();
    });
    connect(FNext, &QPushButton::clicked, this, [this] { Next(); });
    // Goes through the overridden reject, so the button obeys the same check as Esc.
    connect(FCancel, &QPushButton::clicked, this, &TAdminPasswordDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBack);
    buttons->addWidget(FNext);
    buttons->addWidget(FCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPages);
    layout->addLayout(buttons);
    // Set before the first Render so that it sees no page change and leaves the focus alone; the
    // password field then gets it explicitly.
    FShownPage = FForm.Page();
    Render();
    FPassword->setFocus();
}

QWidget* TAdminPasswordDialog::MakeEnterPage() {
    auto* page = new QWidget;
    auto* icon = new QLabel;
    icon->setPixmap(TConsoleIcons::Program().pixmap(48, 48));
    auto* note = new QLabel(Text("(Примечание: По умолчанию пароль администратора 739251)"));
    auto* prompt = new QLabel(
        Text("Введите пароль администратора. Если не знаете, то нажмите кнопку \"Отмена\""));
    prompt->setWordWrap(true);
    FPassword = PasswordEdit("PasswordEdit", prompt);
    auto* fill = Button("DefaultPasswordButton", "...");
    fill->setToolTip(Text("Ввести пароль по умолчанию"));
    fill->setAccessibleDescription(fill->toolTip());
    // Push buttons in a dialog are auto-default unless told otherwise; with the focus on this one,
    // Enter would press it instead of "Далее".
    fill->setAutoDefault(false);
    // Limits the width to four times that of the caption: dots 9 pixels wide allow a button of at
    // most 36.
    fill->setMaximumWidth(fill->fontMetrics().horizontalAdvance(fill->text()) * 4);
    FShowPassword = CheckBox("ShowPasswordBox", "Показать пароль");
    FRemember = CheckBox("RememberPasswordBox", "Запомнить пароль");

    connect(FPassword, &QLineEdit::textEdited, this, [this](const QString& text) {
        FForm.Enter().Password.Edit(text.toStdString());
        Render();
    });
    connect(fill, &QPushButton::clicked, this, [this] {
        FForm.FillDefault();
        Render();
    });
    connect(FShowPassword, &QCheckBox::toggled, this, [this](bool checked) {
        FForm.Enter().ShowPassword = checked;
        Render();
    });
    // Needs no Render, which only copies this value back into the same box.
    connect(FRemember, &QCheckBox::toggled, this,
            [this](bool checked) { FForm.Enter().Remember = checked; });

    auto* grid = new QGridLayout(page);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(note, 0, 1, 1, 2);
    grid->addWidget(prompt, 1, 1, 1, 2);
    grid->addWidget(FPassword, 2, 1);
    grid->addWidget(fill, 2, 2);
    grid->addWidget(FShowPassword, 3, 1, 1, 2);
    grid->addWidget(FRemember, 4, 1, 1, 2);
    // The empty row below the controls takes the spare height and keeps them together at the top.
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

// The label starts empty; Render fills in its text and colour and decides whether the change
// button is visible.
QWidget* TAdminPasswordDialog::MakeMessagePage() {
    auto* page = Named(new QGroupBox(Text("Сообщение")), "MessagePage", Text("Сообщение"));
    FResult = Named(new QLabel, "ResultLabel", Text("Сообщение"));
    FChangePage = Button("ChangePageButton", "Изменить");
    connect(FChangePage, &QPushButton::clicked, this, [this] {
        FForm.AskChange();
        Render();
    });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(FResult);
    layout->addWidget(FChangePage, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// Both fields follow the one show box, and each edit runs Render because the form may allow or
// forbid the change after it.
QWidget* TAdminPasswordDialog::MakeChangePage() {
    const QString title = Text("Изменить пароль администратора");
    auto* page = Named(new QGroupBox(title), "ChangePage", title);
    auto* oldLabel = new QLabel(Text("Старый"));
    auto* newLabel = new QLabel(Text("Новый"));
    FOld = PasswordEdit("OldPasswordEdit", oldLabel);
    FNew = PasswordEdit("NewPasswordEdit", newLabel);
    FShowChanged = CheckBox("ShowChangedPasswordBox", "Показать пароль");
    FChange = Button("ChangePasswordButton", "Изменить");
    connect(FOld, &QLineEdit::textEdited, this, [this](const QString& text) {
        FForm.Change().Old.Edit(text.toStdString());
        Render();
    });
    connect(FNew, &QLineEdit::textEdited, this, [this](const QString& text) {
        FForm.Change().New.Edit(text.toStdString());
        Render();
    });
    connect(FShowChanged, &QCheckBox::toggled, this, [this](bool checked) {
        FForm.Change().ShowPassword = checked;
        Render();
    });
    connect(FChange, &QPushButton::clicked, this, [this] { ChangePassword(); });
    auto* grid = new QGridLayout(page);
    grid->addWidget(oldLabel, 0, 0);
    grid->addWidget(FOld, 0, 1);
    grid->addWidget(newLabel, 1, 0);
    grid->addWidget(FNew, 1, 1);
    grid->addWidget(FShowChanged, 2, 1);
    grid->addWidget(FChange, 3, 1, Qt::AlignLeft);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

// The form decides what the step means: true closes the dialog as accepted, while false keeps it
// open and shows whatever page the form is on now.
void TAdminPasswordDialog::Next() {
    if (FForm.Next())
        accept();
    else
        Render();
}

void TAdminPasswordDialog::ChangePassword() {
    const TAdminPasswordForm::TMessage message = FForm.ChangePassword();
    // An empty text means there is nothing to report, so no box opens.
    if (message.Text.empty()) return;
    FBoxes.ShowOnTop(
        message.Error ? TMessageBoxes::TKind::Error : TMessageBoxes::TKind::Information,
        QString::fromStdString(message.Text));
}

// QDialog sends Esc and the close button here, and ignores the close event if the dialog is still
// visible afterwards, so doing nothing keeps it open.
void TAdminPasswordDialog::reject() {
    if (FForm.Buttons().Cancel) QDialog::reject();
}

// Refreshes all pages, shown or not, and leaves the focus to the end, when the buttons already
// have their new state.
void TAdminPasswordDialog::Render() {
    const TPage page = FForm.Page();
    FPages->setCurrentIndex(static_cast<int>(page));
    const TAdminPasswordForm::TButtons buttons = FForm.Buttons();
    FBack->setEnabled(buttons.Back);
    FNext->setEnabled(buttons.Next);
    FCancel->setEnabled(buttons.Cancel);

    TAdminPasswordForm::TEnterPage& enter = FForm.Enter();
    SetText(FPassword, enter.Password.Text);
    FShowPassword->setEnabled(enter.Password.MayShow());
    // With ShowPassword true but MayShow false, the box appears unchecked and the field masked,
    // while the form keeps its true; a later Render checks the box again once MayShow allows it.
    SetChecked(FShowPassword, enter.ShowPassword && enter.Password.MayShow());
    // Reads the state the box was just given, so it must come after SetChecked.
    SetShown(FPassword, FShowPassword->isChecked());
    SetChecked(FRemember, enter.Remember);

    const TAdminPasswordForm::TMessagePage& message = FForm.Message();
    FResult->setText(QString::fromStdString(message.Text));
    // Works on a copy of the label's palette, so that only the text colour changes.
    QPalette palette = FResult->palette();
    palette.setColor(QPalette::WindowText, QColorOf(message.Right ? clBlue : clRed));
    FResult->setPalette(palette);
    // The way to the change page is offered only while the form reports the password as right.
    FChangePage->setVisible(message.Right);

    TAdminPasswordForm::TChangePage& change = FForm.Change();
    SetText(FOld, change.Old.Text);
    SetText(FNew, change.New.Text);
    SetChecked(FShowChanged, change.ShowPassword);
    SetShown(FOld, change.ShowPassword);
    SetShown(FNew, change.ShowPassword);
    FChange->setEnabled(FForm.ChangeAllowed());

    // Handlers call Render on each keystroke, so the focus moves only with a new page; otherwise
    // typing in the new password would throw the cursor back to the old one.
    if (page == FShownPage) return;
    FShownPage = page;
    if (page == TPage::Enter)
        FPassword->setFocus();
    else if (page == TPage::Change)
        FOld->setFocus();
    else
        (buttons.Next ? FNext : FBack)->setFocus();
}

}  // namespace identsrv
