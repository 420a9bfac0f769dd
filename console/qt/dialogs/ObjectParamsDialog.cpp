#include "console/qt/dialogs/ObjectParamsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "console/qt/QtText.h"
#include "console/qt/dialogs/PortPickerDialogs.h"

namespace identsrv {

namespace {

// A control with its object name and, for a screen reader, its label's text.
template <class T>
T* Named(T* widget, const char* name, const QString& accessible) {
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

QLineEdit* Edit(const char* name, const QString& label) {
    return Named(new QLineEdit, name, label);
}

QLabel* LabelFor(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QComboBox* List(const char* name, const QString& label, const std::vector<std::string>& items) {
    auto* list = Named(new QComboBox, name, label);
    for (const std::string& item : items) list->addItem(Text(item));
    return list;
}

// A time field "hh:mm", its digits typed over the mask.
QLineEdit* TimeEdit(const char* name, const QString& label) {
    QLineEdit* edit = Edit(name, label);
    edit->setInputMask("09:99;#");
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("00:00") * 2);
    return edit;
}

}  // namespace

TObjectParamsDialog::TObjectParamsDialog(const TObjectParamsForm& form, TObjectParamsHooks hooks,
                                         QWidget* parent)
    : QDialog(parent), FForm(form), FHooks(std::move(hooks)) {
    setObjectName("frmParamsObject");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    FName = Edit("NameEdit", Text(form.NameLabel));
    FNameLabel = LabelFor(Text(form.NameLabel), FName);
    top->addWidget(FNameLabel, 0, 0);
    top->addWidget(FName, 0, 1, 1, 2);
    const QString portText = Text("Номер внутреннего TCP/IP порта");
    FPort = Edit("PortEdit", portText);
    top->addWidget(LabelFor(portText, FPort), 1, 0);
    top->addWidget(FPort, 1, 1);
    FPortButton = FreePortButton();
    top->addWidget(FPortButton, 1, 2);
    FComment = Named(new QPushButton(Text("Комментарий")), "CommentButton", Text("Комментарий"));
    FComment->setAutoDefault(false);
    top->addWidget(FComment, 2, 0, 1, 3, Qt::AlignLeft);
    layout->addLayout(top);

    // Each set of choices is a group of its own: radio buttons left to themselves would take
    // every radio button of the dialog for one set.
    auto* listen = new QVBoxLayout;
    auto* listenGroup = new QButtonGroup(this);
    const std::vector<std::string> modes = ListenModeTexts();
    for (size_t mode = 0; mode < FListenModes.size(); ++mode) {
        const QString text = Text(modes[mode]);
        FListenModes[mode] =
            Named(new QRadioButton(text), ("ListenMode" + std::to_string(mode)).c_str(), text);
        listenGroup->addButton(FListenModes[mode]);
        listen->addWidget(FListenModes[mode]);
    }
    layout->addLayout(listen);

    const QString identification = Text("Параметры идентификации по внешнему порту");
    auto* idBox = Named(new QGroupBox(identification), "IdentificationBox", identification);
    auto* idGrid = new QGridLayout(idBox);
    FID = Edit("IDEdit", Text("Идентификатор"));
    idGrid->addWidget(LabelFor(Text("Идентификатор"), FID), 0, 0);
    idGrid->addWidget(FID, 0, 1, 1, 3);
    const QString link = Text("Связать идентификатор с внешним портом");
    FStrictLink = Named(new QCheckBox(link), "StrictLinkCheck", link);
    idGrid->addWidget(FStrictLink, 1, 0, 1, 2);
    FStrictPort = List("StrictPortCombo", Text("Внешний порт"), form.StrictPorts);
    idGrid->addWidget(FStrictPort, 1, 2);
    FLinkMarker = new QLabel;
    FLinkMarker->setObjectName("LinkMarker");
    FLinkMarker->setPixmap(style()->standardIcon(QStyle::SP_CommandLink).pixmap(16, 16));
    idGrid->addWidget(FLinkMarker, 1, 3);
    const QString password = Text("Пароль 1-го уровня доступа");
    FPassword = Edit("PasswordEdit", password);
    idGrid->addWidget(LabelFor(password, FPassword), 2, 0);
    idGrid->addWidget(FPassword, 2, 1);
    const QString show = Text("Показать пароль");
    FShowPassword = Named(new QCheckBox(show), "ShowPasswordCheck", show);
    idGrid->addWidget(FShowPassword, 2, 2, 1, 2);
    layout->addWidget(idBox);

    const QString calls = Text("Номера телефонов и параметры дозвона до объекта");
    auto* callBox = Named(new QGroupBox(calls), "PhoneBookBox", calls);
    auto* callGrid = new QGridLayout(callBox);
    FPhone0 = Edit("Phone0Edit", Text("Телефон №1"));
    FPhone1 = Edit("Phone1Edit", Text("Телефон №2"));
    callGrid->addWidget(LabelFor(Text("Телефон №1"), FPhone0), 0, 0);
    callGrid->addWidget(FPhone0, 0, 1, 1, 3);
    callGrid->addWidget(LabelFor(Text("Телефон №2"), FPhone1), 1, 0);
    callGrid->addWidget(FPhone1, 1, 1, 1, 3);
    FMode = List("ModeCombo", Text("Режим дозвона"), PhoneCallModeTexts());
    callGrid->addWidget(LabelFor(Text("Режим дозвона"), FMode), 2, 0);
    callGrid->addWidget(FMode, 2, 1, 1, 3);
    const QString byDay = Text("Дозвон по дням недели");
    FByDayWeek = Named(new QRadioButton(byDay), "ByDayWeekRadio", byDay);
    FDay = List("DayCombo", Text("Дни недели"), DayKindTexts());
    callGrid->addWidget(FByDayWeek, 3, 0);
    callGrid->addWidget(FDay, 3, 1, 1, 3);
    const QString byMonth = Text("Дозвон по числам месяца");
    FByMonth = Named(new QRadioButton(byMonth), "ByMonthRadio", byMonth);
    FNumsOfMonth = Edit("NumsOfMonthEdit", Text("Числа месяца"));
    FNumsOfMonth->setToolTip(Text("Пример:1,15...19,28"));
    auto* scheduleGroup = new QButtonGroup(this);
    scheduleGroup->addButton(FByDayWeek);
    scheduleGroup->addButton(FByMonth);
    callGrid->addWidget(FByMonth, 4, 0);
    callGrid->addWidget(FNumsOfMonth, 4, 1, 1, 3);
    auto* hours = new QHBoxLayout;
    FTimeBefore = TimeEdit("TimeBeforeEdit", Text("Часы дозвона с"));
    FTimeAfter = TimeEdit("TimeAfterEdit", Text("до"));
    hours->addWidget(LabelFor(Text("Часы дозвона с "), FTimeBefore));
    hours->addWidget(FTimeBefore);
    hours->addWidget(LabelFor(Text("до"), FTimeAfter));
    hours->addWidget(FTimeAfter);
    hours->addStretch();
    callGrid->addLayout(hours, 5, 0, 1, 4);
    layout->addWidget(callBox);

    auto* bottom = new QHBoxLayout;
    FCreated = new QLabel;
    FCreated->setObjectName("CreatedLabel");
    bottom->addWidget(FCreated);
    bottom->addStretch();
    const QString pause = Text("Минимальный таймаут между пакетами во внутренний порт");
    FPause = Edit("InterAnswerTimeoutEdit", pause);
    FPause->setToolTip(pause);
    FPause->setMaximumWidth(FPause->fontMetrics().horizontalAdvance("0000000") * 2);
    bottom->addWidget(FPause);
    layout->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* apply = Named(new QPushButton(Text("Применить")), "ApplyButton", Text("Применить"));
    auto* cancel = Named(new QPushButton(Text("Отмена")), "CancelButton", Text("Отмена"));
    apply->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FPortButton, &QPushButton::clicked, this, [this] { PickPort(); });
    connect(FComment, &QPushButton::clicked, this, [this] {
        if (FHooks.EditComment) FHooks.EditComment();
    });
    connect(FStrictLink, &QCheckBox::toggled, this, [this] { LinkChanged(); });
    connect(FShowPassword, &QCheckBox::toggled, this, [this](bool shown) {
        FPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(FByDayWeek, &QRadioButton::toggled, this, [this] { ScheduleKindChanged(); });
    Fill(form);
}

void TObjectParamsDialog::Fill(const TObjectParamsForm& form) {
    setWindowTitle(Text(form.Caption));
    FNameLabel->setText(Text(form.NameLabel));
    FName->setText(Text(form.Name));
    FName->setToolTip(Text(form.NameHint));
    FPort->setText(Text(form.Port));
    for (size_t mode = 0; mode < FListenModes.size(); ++mode)
        FListenModes[mode]->setChecked(static_cast<int>(mode) == form.InternPortMode);
    FID->setText(Text(form.ID));
    FStrictLink->setChecked(form.StrictLink);
    FStrictPort->setCurrentIndex(FStrictPort->findText(Text(form.StrictPort)));
    FPassword->setText(Text(form.Password));
    FShowPassword->setChecked(form.ShowPassword);
    FPassword->setEchoMode(form.ShowPassword ? QLineEdit::Normal : QLineEdit::Password);
    FPhone0->setText(Text(form.Phone0));
    FPhone1->setText(Text(form.Phone1));
    FMode->setCurrentIndex(form.Mode);
    FByDayWeek->setChecked(form.CheckByDayWeek);
    FByMonth->setChecked(!form.CheckByDayWeek);
    FDay->setCurrentIndex(form.TypeOfDay);
    FNumsOfMonth->setText(Text(form.NumsOfMonth));
    FTimeBefore->setText(Text(form.TimeBefore));
    FTimeAfter->setText(Text(form.TimeAfter));
    FCreated->setText(Text(form.Created));
    FPause->setText(Text(form.InterAnswerTimeout));
    SetToolsEnabled(form.AllEnabled);
}

void TObjectParamsDialog::SetToolsEnabled(bool enabled) {
    for (QWidget* tool : std::initializer_list<QWidget*>{
             FName, FPort, FPortButton, FComment, FID, FStrictLink, FPassword, FShowPassword,
             FPhone0, FPhone1, FMode, FByDayWeek, FByMonth, FTimeBefore, FTimeAfter, FPause})
        tool->setEnabled(enabled);
    FStrictPort->setEnabled(enabled && FStrictLink->isChecked());
    FLinkMarker->setVisible(FStrictLink->isChecked());
    FDay->setEnabled(enabled && FByDayWeek->isChecked());
    FNumsOfMonth->setEnabled(enabled && !FByDayWeek->isChecked());
}

void TObjectParamsDialog::LinkChanged() {
    FStrictPort->setEnabled(FStrictLink->isEnabled() && FStrictLink->isChecked());
    FLinkMarker->setVisible(FStrictLink->isChecked());
}

void TObjectParamsDialog::ScheduleKindChanged() {
    const bool byDay = FByDayWeek->isChecked();
    FDay->setEnabled(FByDayWeek->isEnabled() && byDay);
    FNumsOfMonth->setEnabled(FByMonth->isEnabled() && !byDay);
}

TObjectParamsForm TObjectParamsDialog::Form() const {
    TObjectParamsForm form = FForm;
    form.Name = FName->text().toStdString();
    form.Port = FPort->text().toStdString();
    form.InternPortMode = -1;
    for (size_t mode = 0; mode < FListenModes.size(); ++mode) {
        if (FListenModes[mode]->isChecked()) form.InternPortMode = static_cast<int>(mode);
    }
    form.ID = FID->text().toStdString();
    form.StrictLink = FStrictLink->isChecked();
    form.StrictPort =
        FStrictPort->currentIndex() < 0 ? "" : FStrictPort->currentText().toStdString();
    form.Password = FPassword->text().toStdString();
    form.ShowPassword = FShowPassword->isChecked();
    form.Phone0 = FPhone0->text().toStdString();
    form.Phone1 = FPhone1->text().toStdString();
    form.Mode = FMode->currentIndex();
    form.CheckByDayWeek = FByDayWeek->isChecked();
    form.TypeOfDay = FDay->currentIndex();
    form.NumsOfMonth = FNumsOfMonth->text().toStdString();
    form.TimeBefore = FTimeBefore->text().toStdString();
    form.TimeAfter = FTimeAfter->text().toStdString();
    form.InterAnswerTimeout = FPause->text().toStdString();
    return form;
}

void TObjectParamsDialog::Apply() {
    const std::string refusal = FHooks.Accept ? FHooks.Accept(Form()) : std::string();
    if (refusal.empty()) return accept();
    if (FHooks.Refused) FHooks.Refused(refusal);
}

void TObjectParamsDialog::PickPort() {
    if (!FHooks.PickPort) return;
    if (const std::optional<uint16_t> port = FHooks.PickPort())
        FPort->setText(QString::number(*port));
}

}  // namespace identsrv
