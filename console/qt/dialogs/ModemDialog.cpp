#include "console/qt/dialogs/ModemDialog.h"
#include "console/qt/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace identsrv {

namespace {

// A field with its label in a form, the label's text its accessible name.
template <class Field>
Field* Labelled(QFormLayout* form, const char* caption, const char* name, Field* field) {
    field->setObjectName(name);
    field->setAccessibleName(Text(caption));
    auto* label = new QLabel(Text(caption));
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

}  // namespace

TModemSettingsDialog::TModemSettingsDialog(const TModemDialog& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmModem");
    setWindowTitle(Text("Параметры связи"));
    auto* layout = new QVBoxLayout(this);

    auto* main = new QGroupBox(Text("Основные"));
    auto* mainForm = new QFormLayout(main);
    FPort = Labelled(mainForm, "Порт", "PortBox", new QComboBox);
    for (int com = 1; com <= 256; ++com) FPort->addItem(QString("COM%1").arg(com));
    FBaudRate = Labelled(mainForm, "Скорость", "BaudRateBox", new QComboBox);
    FBaudRate->setEditable(true);
    for (const std::string& rate : TModemDialog::BaudRates())
        FBaudRate->addItem(QString::fromStdString(rate));
    FParity = Labelled(mainForm, "Паритет", "ParityBox", new QComboBox);
    FParity->addItems({Text("Нет"), Text("Нечет")});
    layout->addWidget(main);

    auto* extra = new QGroupBox(Text("Дополнительные"));
    auto* extraForm = new QFormLayout(extra);
    FSystemTimeOut = Labelled(extraForm, "Системный TimeOut (ms)", "SystemTimeEdit", new QLineEdit);
    FInitStr = Labelled(extraForm, "Строка инициализации модема", "LabeledEdit1", new QLineEdit);
    layout->addWidget(extra);

    FCallMode = new QCheckBox(Text("Использовать порт для дозвона до объектов"));
    FCallMode->setObjectName("AutoCallModeCheckBox");
    FCallMode->setAccessibleName(FCallMode->text());
    layout->addWidget(FCallMode);

    auto* buttons = new QDialogButtonBox;
    QPushButton* apply = buttons->addButton(Text("Применить"), QDialogButtonBox::AcceptRole);
    apply->setObjectName("ApplyButton");
    apply->setAccessibleName(apply->text());
    apply->setDefault(true);
    QPushButton* close = buttons->addButton(Text("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName("CloseButton");
    close->setAccessibleName(close->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // What the operator types in the time-out is kept a number from the start.
    connect(FSystemTimeOut, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString filtered =
            QString::fromStdString(TModemDialog::FilterSystemTimeOut(text.toStdString()));
        if (filtered != text) FSystemTimeOut->setText(filtered);
    });

    FPort->setCurrentIndex(form.PortIndex >= 0 && form.PortIndex < FPort->count() ? form.PortIndex
                                                                                  : -1);
    FBaudRate->setCurrentIndex(FBaudRate->findText(QString::fromStdString(form.BaudRateText)));
    if (FBaudRate->currentIndex() < 0) FBaudRate->setEditText({});
    FParity->setCurrentIndex(
        form.ParityIndex >= 0 && form.ParityIndex < FParity->count() ? form.ParityIndex : -1);
    FSystemTimeOut->setText(QString::fromStdString(form.SystemTimeOutText));
    FInitStr->setText(QString::fromStdString(form.InitStr));
    FCallMode->setChecked(form.CallMode);
}

TModemDialog TModemSettingsDialog::Form() const {
    TModemDialog form;
    form.PortIndex = std::max(FPort->currentIndex(), 0);
    form.BaudRateText = FBaudRate->currentText().toStdString();
    form.ParityIndex = std::max(FParity->currentIndex(), 0);
    form.SystemTimeOutText = FSystemTimeOut->text().toStdString();
    form.CallMode = FCallMode->isChecked();
    form.InitStr = FInitStr->text().toStdString();
    return form;
}

}  // namespace identsrv
