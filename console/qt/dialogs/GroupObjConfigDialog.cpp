#include "console/qt/dialogs/GroupObjConfigDialog.h"
#include "console/qt/QtText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace identsrv {

namespace {

QCheckBox* Check(const char* name, const char* caption, bool checked) {
    auto* box = new QCheckBox(Text(caption));
    box->setObjectName(name);
    box->setAccessibleName(box->text());
    box->setChecked(checked);
    return box;
}

// A labelled edit: its caption above it.
QLineEdit* Edit(QVBoxLayout* layout, const char* name, const char* caption,
                const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(name);
    edit->setAccessibleName(Text(caption).trimmed());
    auto* label = new QLabel(Text(caption));
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    return edit;
}

}  // namespace

TGroupObjConfigDialog::TGroupObjConfigDialog(const TGroupObjConfigForm& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmGroupObjConfig");
    setWindowTitle(Text("Групповое конфигурирование объектов"));
    auto* layout = new QVBoxLayout(this);
    FRename = Check("CheckBox4", "Изменить шаблон названия объектов", form.Rename);
    layout->addWidget(FRename);
    FNameTemplate = Edit(layout, "LabeledEdit1", "Шаблон названия объектов", form.NameTemplate);
    FFirstNumber = Edit(layout, "LabeledEdit2", "к шаблону добавлять номер объекта, начиная с ",
                        form.FirstNumber);
    FChangeComment = Check("CheckBox5", "Изменить шаблон комментария объектов", form.ChangeComment);
    layout->addWidget(FChangeComment);
    FCommentTemplate =
        Edit(layout, "CommentTemplateEdit", "Шаблон комментария объекта", form.CommentTemplate);
    FClearComment = Check("ClearCommentCheckBox", "Стирать старый комментарий", form.ClearComment);
    layout->addWidget(FClearComment);
    FModelAndVersion =
        Check("CheckBox3", "Запрос коммуникатору на чтение типа и версии коммуникатора",
              form.QueryModelAndVersion);
    FBaseStation = Check("CheckBox6", "Запрос коммуникатору на чтение параметров базовой станции",
                         form.QueryBaseStation);
    FMeter = Check("CheckBox2",
                   "Запрос счётчику и добавить в комментарий сетевой адрес счётчика и версию ПО",
                   form.QueryMeter);
    FPhones = Check("CheckBox1", "Запрос коммуникатору и присвоить объекту номера телефонов",
                    form.QueryPhones);
    FClock = Check("CheckBox7", "Синхронизация времени счётчиков", form.SyncMeterClock);
    for (QCheckBox* box : {FModelAndVersion, FBaseStation, FMeter, FPhones, FClock})
        layout->addWidget(box);

    auto* apply = new QPushButton(Text("Применить"));
    apply->setObjectName("Button1");
    apply->setAccessibleName(apply->text());
    apply->setDefault(true);
    auto* cancel = new QPushButton(Text("Отмена"));
    cancel->setObjectName("Button2");
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(FRename, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(FChangeComment, &QCheckBox::toggled, this, [this](bool checked) {
        if (!checked) {
            FClearComment->setChecked(false);
            FMeter->setChecked(false);
        }
        ApplyEnabling();
    });
    ApplyEnabling();
    setFixedSize(sizeHint().expandedTo(QSize(560, 0)));
}

void TGroupObjConfigDialog::ApplyEnabling() {
    const TGroupObjConfigForm form = Form();
    FNameTemplate->setEnabled(form.NameEditsEnabled());
    FFirstNumber->setEnabled(form.NameEditsEnabled());
    for (QWidget* control : {static_cast<QWidget*>(FCommentTemplate),
                             static_cast<QWidget*>(FClearComment), static_cast<QWidget*>(FMeter)})
        control->setEnabled(form.CommentControlsEnabled());
}

TGroupObjConfigForm TGroupObjConfigDialog::Form() const {
    TGroupObjConfigForm form;
    form.Rename = FRename->isChecked();
    form.NameTemplate = FNameTemplate->text().toStdString();
    form.FirstNumber = FFirstNumber->text().toStdString();
    form.CommentTemplate = FCommentTemplate->text().toStdString();
    form.ClearComment = FClearComment->isChecked();
    form.QueryModelAndVersion = FModelAndVersion->isChecked();
    form.QueryBaseStation = FBaseStation->isChecked();
    form.QueryMeter = FMeter->isChecked();
    form.QueryPhones = FPhones->isChecked();
    form.SyncMeterClock = FClock->isChecked();
    form.SetChangeComment(FChangeComment->isChecked());
    return form;
}

}  // namespace identsrv
