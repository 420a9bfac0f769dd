#include "console/qt/panels/ModemTab.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/qt/Colours.h"
#include "console/qt/ConsoleIcons.h"
#include "console/qt/QtText.h"
#include "console/qt/panels/CommandLineMenu.h"
#include "console/qt/panels/LogView.h"
#include "console/qt/panels/PanelToolBar.h"

namespace identsrv {

TModemTab::TModemTab(TConsoleModel& model, TConsoleCommands& commands,
                     const TConsoleActions& actions)
    : FModel(model), FCommands(commands) {
    setObjectName("ModemPanel");
    setAccessibleName(Text("Модем"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeTopBar(actions));

    FList = new QListWidget;
    FList->setObjectName("ListView4");
    FList->setAccessibleName(Text("Модемы"));
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click, also on the row already selected, and a move of the keyboard choose a modem.
    const auto chosen = [this](int row) {
        if (FRendering || !Modems() || row < 0) return;
        Modems()->Click(row);
        // The monitored object is chosen again, and becomes the chosen modem's owner.
        FCommands.Views().ChooseMonitoredObject();
        Render();
    };
    connect(FList, &QListWidget::currentRowChanged, this, chosen);
    connect(FList, &QAbstractItemView::clicked, this,
            [chosen](const QModelIndex& index) { chosen(index.row()); });
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { Run(TCommand::ModemConfig); });
    MakeListMenu(actions);
    auto* upper = new QWidget;
    auto* upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(FList, 1);
    upperLayout->addWidget(MakeLamps());

    FLog = new TLogView(model.ModemLog, "Данные", "Журнал модемов", "ListView5", commands.Views());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), FLog, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] { Run(TCommand::ModemCmdLine); });
    }
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(upper);
    split->addWidget(FLog);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    FCommandLine = new QLineEdit;
    FCommandLine->setObjectName("ModemCommandLine");
    FCommandLine->setAccessibleName(Text("Командная строка"));
    FCommandLine->setToolTip(Text("Командная строка"));
    FCommandLine->setPlaceholderText(Text("Командная строка"));
    FCommandLine->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FCommandLine, &QLineEdit::returnPressed, this, [this] { Run(TCommand::ModemCmdLine); });
    connect(FCommandLine, &QWidget::customContextMenuRequested, this,
            [this, store = actions.Action(TCommand::StoreModemCmdLine)](const QPoint& at) {
                ShowCommandLineMenu(FCommandLine, FCommands.SavedModemLines(), store, at);
            });
    layout->addWidget(FCommandLine);
    layout->addWidget(MakeBottomBar(actions));
}

void TModemTab::SetHosts(TMessageBoxes& boxes, TConsoleDialogs& dialogs) {
    FBoxes = &boxes;
    FDialogs = &dialogs;
}

QWidget* TModemTab::MakeTopBar(const TConsoleActions& actions) {
    QToolBar* bar = PanelToolBar("ModemToolBar", "Модем");
    FDialMenu = new QMenu(this);
    FDialMenu->setObjectName("DialMenu");
    FDialMenu->addAction(actions.Action(TCommand::ATD1));
    FDialMenu->addAction(actions.Action(TCommand::ATD2));
    FDialMenu->addSeparator();
    FDialMenu->addAction(actions.Action(TCommand::ATDCSD1));
    FDialMenu->addAction(actions.Action(TCommand::ATDCSD2));
    FDialButton = new QToolButton;
    FDialButton->setObjectName("DialButton");
    FDialButton->setText(Text("Установить соединение"));
    FDialButton->setAccessibleName(FDialButton->text());
    FDialButton->setArrowType(Qt::DownArrow);
    FDialButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(FDialButton, &QToolButton::clicked, this, [this] { ShowDialMenu(); });
    bar->addWidget(FDialButton);
    for (const TCommand command : {TCommand::ATH0, TCommand::ListenModem, TCommand::StopModem})
        AddPanelAction(*bar, actions.Action(command));
    return bar;
}

QWidget* TModemTab::MakeBottomBar(const TConsoleActions& actions) {
    QToolBar* bar = PanelToolBar("ModemCommandBar", "Команды модема");
    for (const TCommand command :
         {TCommand::AT, TCommand::ATE0, TCommand::ATV1, TCommand::AT_and_W})
        AddPanelAction(*bar, actions.Action(command));
    bar->addSeparator();
    AddPanelAction(*bar, actions.Action(TCommand::BreakUserCommand));
    // The buttons show the commands; their long captions are the hints and the menus' texts.
    const std::array<std::pair<TCommand, const char*>, 4> kShortTexts{
        {{TCommand::AT, "AT"},
         {TCommand::ATE0, "ATE0"},
         {TCommand::ATV1, "ATV1"},
         {TCommand::AT_and_W, "AT&&W"}}};
    for (const auto& [command, text] : kShortTexts) actions.Action(command)->setIconText(text);
    return bar;
}

QWidget* TModemTab::MakeLamps() {
    struct TLamp {
        size_t Index;  // in the console model's order
        const char* Name;
        const char* Caption;
    };
    constexpr std::array<TLamp, TModemLamps::kCount> kLamps{{{5, "RINGSignal", "RI"},
                                                             {0, "DTRSignal", "DTR"},
                                                             {1, "RTSSignal", "RTS"},
                                                             {2, "DCDSignal", "DCD"},
                                                             {3, "DSRSignal", "DSR"},
                                                             {4, "CTSSignal", "CTS"}}};
    auto* group = new QGroupBox(Text("Сигналы"));
    group->setObjectName("SignalLamps");
    auto* layout = new QVBoxLayout(group);
    for (const TLamp& lamp : kLamps) {
        auto* label = new QLabel(QString::fromLatin1(lamp.Caption));
        label->setObjectName(lamp.Name);
        label->setAccessibleName(label->text());
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setMinimumWidth(48);
        FLamps[lamp.Index] = label;
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return group;
}

void TModemTab::MakeListMenu(const TConsoleActions& actions) {
    auto* menu = new QMenu(this);
    menu->setObjectName("ModemListMenu");
    const auto add = [&](std::initializer_list<TCommand> commands) {
        for (const TCommand command : commands) menu->addAction(actions.Action(command));
    };
    add({TCommand::AddModem, TCommand::RemoveModem});
    menu->addSeparator();
    add({TCommand::ListenModem, TCommand::ATH0, TCommand::StopModem});
    menu->addSeparator();
    add({TCommand::BreakUserCommand});
    menu->addSeparator();
    add({TCommand::ModemConfig});
    menu->addSeparator();
    add({TCommand::Refresh});
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(FList->viewport()->mapToGlobal(at)); });
}

void TModemTab::Run(TCommand command) {
    TModemConsole* modems = Modems();
    if (!modems) return;
    switch (command) {
        case TCommand::AddModem:
            AddModem();
            break;
        case TCommand::RemoveModem:
            modems->RemoveSelected();
            break;
        case TCommand::ModemConfig:
            EditModem();
            break;
        case TCommand::BreakUserCommand:
            modems->BreakUserCommand();
            break;
        case TCommand::ModemCmdLine:
            SendCommandLine();
            break;
        default:
            // The port, hang-up, quick and dial commands; their failures show in the modem log.
            modems->ExecuteModemAction(command, modems->GetModemDefault());
            break;
    }
    Render();
}

void TModemTab::AddModem() {
    if (!FDialogs) return;
    if (const auto form = FDialogs->EditModem(TModemDialog::ForNewModem())) Modems()->Add(*form);
}

void TModemTab::EditModem() {
    const auto modem = Modems()->GetModemDefault();
    if (!modem || !FDialogs) return;
    if (const auto form = FDialogs->EditModem(TModemDialog::Of(*modem)))
        Modems()->EditModemSettings(*modem, *form);
}

void TModemTab::SendCommandLine() {
    TModemResponse result = maNoResponse;
    if (!Modems()->CommandLine(FCommandLine->text().toStdString(), result) && FBoxes)
        FBoxes->Inform(Text(kNoSelectedModem));
}

void TModemTab::ShowDialMenu() {
    if (!Modems() || !Modems()->GetModemDefault()) {
        if (FBoxes) FBoxes->Inform(Text(kNoModemForDialMenu));
        return;
    }
    FDialMenu->popup(FDialButton->mapToGlobal(QPoint(0, FDialButton->height())));
}

void TModemTab::Render() {
    FRendering = true;
    const std::vector<TModemRow>& rows = FModel.ModemRows.Rows;
    while (FList->count() > static_cast<int>(rows.size()))
        delete FList->takeItem(FList->count() - 1);
    while (FList->count() < static_cast<int>(rows.size())) FList->addItem(QString());
    for (size_t i = 0; i < rows.size(); ++i) {
        QListWidgetItem* item = FList->item(static_cast<int>(i));
        const QString caption = QString::fromStdString(rows[i].Caption);
        if (item->text() != caption) item->setText(caption);
        item->setIcon(TConsoleIcons::Modem(rows[i].Image));
    }
    const int selected = FModel.ModemRows.SelectedIndex();
    if (FList->currentRow() != selected) FList->setCurrentRow(selected);
    for (size_t i = 0; i < FLamps.size(); ++i) {
        QPalette palette = FLamps[i]->palette();
        const QColor colour = QColorOf(FModel.Lamps.Colors[i]);
        if (palette.color(QPalette::Window) == colour) continue;
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::WindowText, Qt::white);
        FLamps[i]->setPalette(palette);
    }
    FRendering = false;
}

}  // namespace identsrv
