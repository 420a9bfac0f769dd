#include "console/qt/dialogs/ServerParamsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "console/qt/Colours.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/QtText.h"
#include "console/qt/panels/TabSwitchKeys.h"

namespace identsrv {

namespace {

std::string Std(const QString& text) {
    return text.toStdString();
}

QCheckBox* Check(const char* name, const char* caption, bool checked) {
    auto* box = new QCheckBox(Text(caption));
    box->setObjectName(name);
    box->setAccessibleName(box->text());
    box->setChecked(checked);
    return box;
}

QLineEdit* Edit(const char* name, const char* caption, const std::string& text) {
    auto* edit = new QLineEdit(Text(text));
    edit->setObjectName(name);
    edit->setAccessibleName(Text(caption).trimmed());
    return edit;
}

QPushButton* Button(const char* name, const char* caption, const char* accessible) {
    auto* button = new QPushButton(Text(caption));
    button->setObjectName(name);
    button->setAccessibleName(Text(accessible));
    button->setAutoDefault(false);
    return button;
}

// A caption above its edit, and the edit's button after it when there is one.
void AddLabelled(QVBoxLayout* layout, const char* caption, QLineEdit* edit,
                 QPushButton* button = nullptr) {
    auto* label = new QLabel(Text(caption));
    label->setBuddy(edit);
    layout->addWidget(label);
    if (!button) {
        layout->addWidget(edit);
        return;
    }
    auto* row = new QHBoxLayout;
    button->setFixedWidth(32);
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
}

QWidget* Page(QVBoxLayout*& layout) {
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    return page;
}

}  // namespace

TServerParamsDialog::TServerParamsDialog(const TServerParamsForm& form,
                                         const std::vector<TOptionsEntry>& pages,
                                         TMessageBoxes& boxes, TFreePortPicker picker,
                                         QWidget* parent)
    : QDialog(parent), FBoxes(boxes), FPicker(std::move(picker)), FForm(form) {
    setObjectName("frmParamsServer");
    setWindowTitle(Text("Параметры сервера"));
    FTree = new QTreeWidget;
    FTree->setObjectName("TreeView1");
    FTree->setAccessibleName(Text("Разделы параметров"));
    FTree->setHeaderHidden(true);
    FTree->setFixedWidth(200);
    FPages = new QStackedWidget;
    FPages->setObjectName("Pages");
    // Without a bound entry no page shows.
    FPages->addWidget(new QWidget);
    FPageWidgets = {ProjectPage(),  PortsPage(),   GeneralPage(),   AutoCallPage(),
                    LogSizesPage(), UserAppPage(), ExceptionsPage()};
    for (QWidget* page : FPageWidgets) FPages->addWidget(page);

    FApply = new QPushButton(Text("Применить"));
    FApply->setObjectName("ApplyButton");
    FApply->setAccessibleName(FApply->text());
    FApply->setDefault(true);
    FApply->setEnabled(form.ApplyEnabled());
    auto* cancel = new QPushButton(Text("Отмена"));
    cancel->setObjectName("CancelButton");
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    connect(FApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(FTree);
    body->addWidget(FPages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FApply);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    for (QWidget* control : FPortControls) control->setEnabled(form.PortsEditable());
    connect(FAutoCall, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(FUserApp, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(FByDayWeek, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
    ApplyEnabling();
    BindPages(pages);
    resize(820, 560);
}

void TServerParamsDialog::BindPages(const std::vector<TOptionsEntry>& pages) {
    constexpr size_t kPageCount = 7;
    std::vector<QTreeWidgetItem*> parents;
    std::vector<QTreeWidgetItem*> items;
    for (const TOptionsEntry& entry : pages) {
        const auto level = static_cast<size_t>(std::max(entry.Level, 0));
        if (level < parents.size()) parents.resize(level);
        auto* item =
            parents.empty() ? new QTreeWidgetItem(FTree) : new QTreeWidgetItem(parents.back());
        item->setText(0, Text(entry.Text));
        parents.push_back(item);
        items.push_back(item);
    }
    FTree->expandAll();
    if (items.size() != kPageCount) return;
    for (size_t page = 0; page < kPageCount; ++page) {
        items[page]->setData(0, Qt::UserRole, static_cast<int>(page) + 1);
        QWidget* widget = FPageWidgets[page];
        widget->setAccessibleName(items[page]->text(0));
        auto* title = new QLabel(items[page]->text(0));
        title->setObjectName(QString("PageTitle%1").arg(page + 1));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        static_cast<QVBoxLayout*>(widget->layout())->insertWidget(0, title);
    }
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        FPages->setCurrentIndex(item ? item->data(0, Qt::UserRole).toInt() : 0);
    });
    FTree->setCurrentItem(items.front());
    TurnPagesOnTabSwitchKeys(*this, [this, items](int step) { TurnPage(items, step); });
}

void TServerParamsDialog::TurnPage(const std::vector<QTreeWidgetItem*>& items, int step) {
    const int count = static_cast<int>(items.size());
    const int page = (FPages->currentIndex() - 1 + step + count) % count;
    const bool inPage = FPages->isAncestorOf(QApplication::focusWidget());
    FTree->setCurrentItem(items[static_cast<size_t>(page)]);
    if (!inPage) return;
    // The focus goes on to the first control of the page shown, as a tab widget's does.
    QWidget* shown = FPages->currentWidget();
    for (QWidget* control = shown->nextInFocusChain(); control != shown;
         control = control->nextInFocusChain()) {
        if (!shown->isAncestorOf(control)) break;
        if (control->isVisibleTo(shown) && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus)) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    FTree->setFocus(Qt::TabFocusReason);
}

QWidget* TServerParamsDialog::ProjectPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    const TProjectPage& p = FForm.Project;
    FProjectChecks = {
        Check("AutoSaveCheckBox", "Автосохранение данных проекта", p.AutoSaveProject),
        Check("HistoryCheckBox", "Вести \"историю\" проекта", p.HistoryEnabled),
        Check("TextFormatCheckBox", "Данные сохранять в текстовом формате", p.TextFormat),
        // The caption names no password: the default one is a setting and may be changed.
        Check("IgnoreDefaultPassCheckBox",
              "Не запрашивать пароль администратора (если пароль не изменён)", p.IgnoreDefaultPass),
        Check("SortDataCheckBox", "Сортировать данные в алфавитном порядке", p.SortData),
        Check("DuplicateCheckBox", "Разрешить запускать копию серевера на этом компьютере",
              p.DuplicateEnabled),
        Check("RunOnStartCheckBox", "Запускать сервер после загрузки", p.RunOnStart)};
    for (QCheckBox* box : FProjectChecks) layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QWidget* TServerParamsDialog::PortsPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    const TPortsPage& p = FForm.Ports;
    FIpInterface = Edit("IpInterfaceEdit", "IP интерфейс", p.IpInterface);
    AddLabelled(layout, "IP интерфейс", FIpInterface);
    constexpr const char* kGsmCaption =
        "Список внешних TCP портов для коммуникаторов  (Пример 5001,5003, 5009...5040)";
    FGsmPorts = Edit("GsmPortsEdit", kGsmCaption, p.ExternalListGSM);
    auto* gsmPlus = Button("GsmPortsButton", "+", "Добавить порт в список портов коммуникаторов");
    AddLabelled(layout, kGsmCaption, FGsmPorts, gsmPlus);
    constexpr const char* kEthCaption =
        "Список внешних TCP портов для Ethenet - модемов Pelion-E  ";
    FEthPorts = Edit("EthPortsEdit", kEthCaption, p.ExternalListEth);
    auto* ethPlus = Button("EthPortsButton", "+", "Добавить порт в список портов Ethernet-модемов");
    AddLabelled(layout, kEthCaption, FEthPorts, ethPlus);

    auto* unknown = new QGroupBox(Text("Неизвестные коммуникаторы"));
    unknown->setObjectName("UnknownGroup");
    auto* unknownLayout = new QVBoxLayout(unknown);
    constexpr const char* kFirstCaption =
        "Внутренние порты для неизвестных коммуникаторов начинаются с порта .....";
    FFirstUnknown = Edit("FirstUnknownPortEdit", kFirstCaption, p.BeginWithUnknown);
    auto* firstPlus =
        Button("FirstUnknownPortButton", "+", "Выбрать первый порт для неизвестных коммуникаторов");
    AddLabelled(unknownLayout, kFirstCaption, FFirstUnknown, firstPlus);
    constexpr const char* kCountCaption = "... общим количеством не более ";
    FUnknownCount = Edit("UnknownPortCountEdit", kCountCaption, p.BeginWithUnknownCount);
    AddLabelled(unknownLayout, kCountCaption, FUnknownCount);
    FListenUnknown = Check("ListenUnknownCheckBox", "Слушать внутренние порты при подключении",
                           p.ListenInternPortUnknComm);
    FRequestPhones = Check("RequestPhonesCheckBox", "Запрашивать номера телефонов у коммуникатора",
                           p.RequestPhonesUnknComm);
    unknownLayout->addWidget(FListenUnknown);
    unknownLayout->addWidget(FRequestPhones);
    constexpr const char* kPathCaption = "Название группы объектов для неизвестных коммуникаторов";
    FUnknownPath = Edit("UnknownGroupEdit", kPathCaption, p.UnknownObjectPath);
    AddLabelled(unknownLayout, kPathCaption, FUnknownPath);
    layout->addWidget(unknown);

    auto* manager = new QGroupBox(Text("Диспетчер"));
    manager->setObjectName("ManagerGroup");
    auto* managerLayout = new QVBoxLayout(manager);
    FManagerEnabled = Check("ManagerCheckBox",
                            "Разрешить подключения к диспетчерской службе сервера идентификации ",
                            p.ManagerEnabled);
    managerLayout->addWidget(FManagerEnabled);
    constexpr const char* kManagerCaption = "Порт диспетчерской службы";
    FManagerPort = Edit("ManagerPortEdit", kManagerCaption, p.ManagerPort);
    auto* managerPlus = Button("ManagerPortButton", "+", "Выбрать порт диспетчерской службы");
    AddLabelled(managerLayout, kManagerCaption, FManagerPort, managerPlus);
    layout->addWidget(manager);
    layout->addStretch(1);

    FPortControls = {FIpInterface,    FGsmPorts,     gsmPlus,    FEthPorts,
                     ethPlus,         FFirstUnknown, firstPlus,  FUnknownCount,
                     FManagerEnabled, FManagerPort,  managerPlus};
    connect(gsmPlus, &QPushButton::clicked, this, [this] { AddFreePortTo(FGsmPorts); });
    connect(ethPlus, &QPushButton::clicked, this, [this] { AddFreePortTo(FEthPorts); });
    connect(firstPlus, &QPushButton::clicked, this, [this] { PutFreePortInto(FFirstUnknown); });
    connect(managerPlus, &QPushButton::clicked, this, [this] { PutFreePortInto(FManagerPort); });
    return page;
}

QWidget* TServerParamsDialog::GeneralPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    auto* identification = new QGroupBox(Text("Идентификация"));
    auto* identificationLayout = new QVBoxLayout(identification);
    constexpr const char* kReadCaption = "Интервал времени ожидания ответа идентификации (мс)";
    FReadTimeOut = Edit("ReadTimeOutEdit", kReadCaption, FForm.General.ServerReadTimeOut);
    AddLabelled(identificationLayout, kReadCaption, FReadTimeOut);
    layout->addWidget(identification);
    auto* modem = new QGroupBox(Text("Соединение с модемом"));
    auto* modemLayout = new QVBoxLayout(modem);
    constexpr const char* kModemCaption =
        "Интервал времени ожидания ответа подключения модема (мс)";
    FModemTimeOut = Edit("ModemTimeOutEdit", kModemCaption, FForm.General.ModemWaitAnswer);
    AddLabelled(modemLayout, kModemCaption, FModemTimeOut);
    layout->addWidget(modem);
    FColour = Button("ColourButton", "Цвет фона объектов", "Цвет фона объектов");
    connect(FColour, &QPushButton::clicked, this, [this] { ChooseColour(); });
    layout->addWidget(FColour, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

QWidget* TServerParamsDialog::AutoCallPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    FAutoCall =
        Check("AutoCallCheckBox", "Разрешить дозвон до объектов", FForm.AutoCall.AutoCallEnabled);
    layout->addWidget(FAutoCall);
    constexpr const char* kIntervalCaption = "Интервал дозвона (в минутах)";
    FAutoCallInterval =
        Edit("AutoCallIntervalEdit", kIntervalCaption, FForm.AutoCall.AutoCallInterval);
    AddLabelled(layout, kIntervalCaption, FAutoCallInterval);
    layout->addStretch(1);
    return page;
}

QWidget* TServerParamsDialog::LogSizesPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    constexpr const char* kLogCaption = "Максимальное число строк в логе";
    FMaxLog = Edit("MaxLogCountEdit", kLogCaption, FForm.LogSizes.MaxLogCount);
    AddLabelled(layout, kLogCaption, FMaxLog);
    constexpr const char* kFrameCaption = "Максимальное число строк во фрейм-мониторе";
    FMaxFrame = Edit("MaxFrameCountEdit", kFrameCaption, FForm.LogSizes.MaxFrameCount);
    AddLabelled(layout, kFrameCaption, FMaxFrame);
    layout->addStretch(1);
    return page;
}

QWidget* TServerParamsDialog::UserAppPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    const TUserAppPage& p = FForm.UserApp;
    FUserApp = Check("UserAppCheckBox", "Разрешить запускать приложение пользователя", p.Enabled);
    layout->addWidget(FUserApp);
    constexpr const char* kNameCaption = "Путь к файлу приложения пользователя";
    FExeName = Edit("ExeNameEdit", kNameCaption, p.ExeName);
    auto* nameButton = Button("ExeNameButton", "...", "Выбрать файл приложения пользователя");
    AddLabelled(layout, kNameCaption, FExeName, nameButton);
    constexpr const char* kPathCaption = "Текущий каталог приложения пользователя";
    FExePath = Edit("ExePathEdit", kPathCaption, p.ExePath);
    auto* pathButton = Button("ExePathButton", "...", "Выбрать текущий каталог приложения");
    AddLabelled(layout, kPathCaption, FExePath, pathButton);
    constexpr const char* kCommandCaption = "Командная строка приложения пользователя";
    FExeCommand = Edit("ExeCommandEdit", kCommandCaption, p.ExeCommand);
    AddLabelled(layout, kCommandCaption, FExeCommand);

    FByDayWeek = new QRadioButton(Text("Запуск приложения по дням недели"));
    FByDayWeek->setObjectName("ByDayWeekRadio");
    FByDayWeek->setAccessibleName(FByDayWeek->text());
    FDayList = new QComboBox;
    FDayList->setObjectName("DayListCombo");
    FDayList->setAccessibleName(Text("Дни недели запуска приложения"));
    for (const char* day : TUserAppPage::DayKindTexts()) FDayList->addItem(Text(day));
    FDayList->setCurrentIndex(p.TypeOfDay);
    FByMonth = new QRadioButton(
        Text("Запуск приложения по числам месяца (вводите числа через запятую или многоточие)"));
    FByMonth->setObjectName("ByMonthRadio");
    FByMonth->setAccessibleName(FByMonth->text());
    FNumsOfMonth = Edit("NumsOfMonthEdit", "Числа месяца запуска приложения", p.NumsOfMonth);
    (p.CheckByDayWeek ? FByDayWeek : FByMonth)->setChecked(true);
    layout->addWidget(FByDayWeek);
    layout->addWidget(FDayList);
    layout->addWidget(FByMonth);
    layout->addWidget(FNumsOfMonth);

    const auto time = [](const char* name, const char* caption, const std::string& text) {
        QLineEdit* edit = Edit(name, caption, {});
        edit->setInputMask("99:99");
        edit->setText(Text(text));
        edit->setMaximumWidth(70);
        return edit;
    };
    FTimeBefore =
        time("TimeBeforeEdit", "Время запуска приложения пользователя с ..", p.TimeBefore);
    FTimeAfter = time("TimeAfterEdit", "до ..", p.TimeAfter);
    auto* times = new QHBoxLayout;
    auto* from = new QLabel(Text("Время запуска приложения пользователя с .."));
    from->setBuddy(FTimeBefore);
    auto* to = new QLabel(Text("до .."));
    to->setBuddy(FTimeAfter);
    times->addWidget(from);
    times->addWidget(FTimeBefore);
    times->addWidget(to);
    times->addWidget(FTimeAfter);
    times->addStretch(1);
    layout->addLayout(times);
    layout->addStretch(1);

    FUserAppControls = {FExeName,   nameButton, FExePath,    pathButton, FExeCommand,
                        FByDayWeek, FByMonth,   FTimeBefore, FTimeAfter};
    connect(nameButton, &QPushButton::clicked, this, [this] { ChooseFile(FExeName); });
    connect(pathButton, &QPushButton::clicked, this, [this] { ChooseFolder(FExePath); });
    return page;
}

QWidget* TServerParamsDialog::ExceptionsPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* page = Page(layout);
    auto* label = new QLabel(Text("  Список IP без идентификации"));
    FAddresses = new QListWidget;
    FAddresses->setObjectName("AddressList");
    FAddresses->setAccessibleName(label->text().trimmed());
    FAddresses->setSelectionMode(QAbstractItemView::ExtendedSelection);
    label->setBuddy(FAddresses);
    layout->addWidget(label);
    layout->addWidget(FAddresses, 1);
    auto* parts = new QHBoxLayout;
    for (size_t i = 0; i < FAddressParts.size(); ++i) {
        const std::string name = "AddressPart" + std::to_string(i + 1) + "Edit";
        auto* edit = new QLineEdit;
        edit->setObjectName(Text(name));
        edit->setAccessibleName(Text("Часть адреса ") + QString::number(i + 1));
        edit->setMaxLength(3);
        edit->setMaximumWidth(50);
        FAddressParts[i] = edit;
        if (i > 0) parts->addWidget(new QLabel("."));
        parts->addWidget(edit);
    }
    auto* add = Button("AddAddressButton", "Добавить", "Добавить");
    auto* remove = Button("RemoveAddressButton", "Удалить", "Удалить");
    parts->addWidget(add);
    parts->addWidget(remove);
    parts->addStretch(1);
    layout->addLayout(parts);
    constexpr const char* kPortsCaption = "Исключить номера  портов (Пример: 10243, 1024...1029)";
    FExceptionPorts = Edit("ExceptionPortsEdit", kPortsCaption, FForm.Exceptions.ExceptionPortList);
    auto* portsButton = Button("ExceptionPortsButton", "...", "Добавить порт в список исключений");
    AddLabelled(layout, kPortsCaption, FExceptionPorts, portsButton);
    RenderAddresses();
    connect(add, &QPushButton::clicked, this, [this] {
        std::array<std::string, 4> texts;
        for (size_t i = 0; i < texts.size(); ++i) texts[i] = Std(FAddressParts[i]->text());
        if (FForm.Exceptions.AddAddress(texts)) RenderAddresses();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        std::vector<size_t> rows;
        for (const QListWidgetItem* item : FAddresses->selectedItems())
            rows.push_back(static_cast<size_t>(FAddresses->row(item)));
        FForm.Exceptions.RemoveAddresses(rows);
        RenderAddresses();
    });
    connect(portsButton, &QPushButton::clicked, this, [this] { AddFreePortTo(FExceptionPorts); });
    return page;
}

void TServerParamsDialog::RenderAddresses() {
    FAddresses->clear();
    for (const std::string& address : FForm.Exceptions.Addresses)
        FAddresses->addItem(Text(address));
}

void TServerParamsDialog::ApplyEnabling() {
    FAutoCallInterval->setEnabled(FAutoCall->isChecked());
    TUserAppPage page;
    page.Enabled = FUserApp->isChecked();
    page.CheckByDayWeek = FByDayWeek->isChecked();
    for (QWidget* control : FUserAppControls) control->setEnabled(page.FieldsEnabled());
    FDayList->setEnabled(page.DayListEnabled());
    FNumsOfMonth->setEnabled(page.NumsOfMonthEnabled());
}

void TServerParamsDialog::AddFreePortTo(QLineEdit* list) {
    if (!FPicker) return;
    const std::optional<uint16_t> port = FPicker();
    if (!port) return;
    try {
        list->setText(Text(AddPortToListText(Std(list->text()), *port)));
    } catch (const std::exception& e) {
        FBoxes.Error(QString::fromUtf8(e.what()));
    }
}

void TServerParamsDialog::PutFreePortInto(QLineEdit* field) {
    if (!FPicker) return;
    if (const std::optional<uint16_t> port = FPicker()) field->setText(QString::number(*port));
}

void TServerParamsDialog::ChooseColour() {
    const QColor chosen = FNextColour
                              ? *std::exchange(FNextColour, std::nullopt)
                              : QColorDialog::getColor(QColorOf(FForm.General.BrushingColor), this,
                                                       Text("Цвет фона объектов"));
    if (chosen.isValid()) FForm.General.BrushingColor = TColorOf(chosen);
}

void TServerParamsDialog::ChooseFile(QLineEdit* field) {
    // Programs here carry no ".exe": every file may be one.
    const QString chosen =
        FNextPath ? *std::exchange(FNextPath, std::nullopt)
                  : QFileDialog::getOpenFileName(this, Text("Путь к файлу приложения пользователя"),
                                                 field->text(), Text("Исполняемый файл (*)"));
    if (!chosen.isEmpty()) field->setText(chosen);
}

void TServerParamsDialog::ChooseFolder(QLineEdit* field) {
    const QString chosen =
        FNextPath
            ? *std::exchange(FNextPath, std::nullopt)
            : QFileDialog::getExistingDirectory(
                  this, Text("Выберите текущий каталог приложения пользователя"), field->text());
    if (!chosen.isEmpty()) field->setText(chosen);
}

TServerParamsForm TServerParamsDialog::Form() const {
    TServerParamsForm form = FForm;
    form.Project = {FProjectChecks[0]->isChecked(), FProjectChecks[1]->isChecked(),
                    FProjectChecks[2]->isChecked(), FProjectChecks[3]->isChecked(),
                    FProjectChecks[4]->isChecked(), FProjectChecks[5]->isChecked(),
                    FProjectChecks[6]->isChecked()};
    form.Ports = {Std(FIpInterface->text()),    Std(FGsmPorts->text()),
                  Std(FEthPorts->text()),       Std(FFirstUnknown->text()),
                  Std(FUnknownCount->text()),   FListenUnknown->isChecked(),
                  FRequestPhones->isChecked(),  Std(FUnknownPath->text()),
                  FManagerEnabled->isChecked(), Std(FManagerPort->text())};
    form.General.ServerReadTimeOut = Std(FReadTimeOut->text());
    form.General.ModemWaitAnswer = Std(FModemTimeOut->text());
    form.AutoCall = {FAutoCall->isChecked(), Std(FAutoCallInterval->text())};
    form.LogSizes = {Std(FMaxLog->text()), Std(FMaxFrame->text())};
    form.UserApp = {FUserApp->isChecked(),     Std(FExeName->text()),    Std(FExePath->text()),
                    Std(FExeCommand->text()),  FByDayWeek->isChecked(),  FDayList->currentIndex(),
                    Std(FNumsOfMonth->text()), Std(FTimeBefore->text()), Std(FTimeAfter->text())};
    form.Exceptions.ExceptionPortList = Std(FExceptionPorts->text());
    return form;
}

void TServerParamsDialog::Apply() {
    const TServerParamsForm form = Form();
    if (const auto refusal = form.Validate()) {
        FBoxes.Error(Text(*refusal));
        return;
    }
    FResult = form;
    accept();
}

}  // namespace identsrv
