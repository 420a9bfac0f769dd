#include "console/qt/panels/LogTabs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/qt/panels/CommandLineMenu.h"
#include "console/qt/panels/LogView.h"
#include "console/qt/panels/ManagerTab.h"
#include "console/qt/panels/ModemTab.h"
#include "console/qt/panels/SearchPanel.h"

namespace identsrv {

namespace {

// A page of a log view with the widgets above and below it.
QWidget* LogPage(TLogView* view, QWidget* above = nullptr, QWidget* below = nullptr) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (above) layout->addWidget(above);
    layout->addWidget(view);
    if (below) layout->addWidget(below);
    return page;
}

}  // namespace

TLogTabs::TLogTabs(TConsoleModel& model, TConsoleCommands& commands, const TConsoleActions& actions)
    : FModel(model), FCommands(commands) {
    TConsoleViews& views = commands.Views();
    setObjectName("TabControl1");
    setAccessibleName(QString::fromUtf8("Журналы"));
    tabBar()->setAccessibleName(QString::fromUtf8("Вкладки"));
    FLogs[0] = new TLogView(model.EventLog, "Событие", "Журнал событий", "ListView2", views);
    addTab(LogPage(FLogs[0]), QString::fromUtf8("Лог"));
    addTab(MakeFramePage(views, actions), QString::fromUtf8("Фрейм-монитор"));
    FModem = new TModemTab(model, commands, actions);
    FLogs[2] = FModem->Log();
    addTab(FModem, QString::fromUtf8("Модем"));
    FSearch = new TSearchPanel(model, actions);
    addTab(FSearch, QString::fromUtf8("Поиск"));
    FManager = new TManagerTab(model.ManagerPanel);
    addTab(FManager, QString::fromUtf8("Дисп. порт"));
    connect(this, &QTabWidget::currentChanged, this,
            [this](int tab) { FModel.ModemPanelVisible = tab == kModemTab; });
}

QWidget* TLogTabs::MakeFramePage(TConsoleViews& views, const TConsoleActions& actions) {
    QAction* send = actions.Action(TCommand::FrameTreeNodeDataUserSend);
    auto* input = new QWidget;
    auto* inputLayout = new QHBoxLayout(input);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    FFrameInput = new QLineEdit;
    FFrameInput->setObjectName("FrameTreeNodeDataUserSendEdit");
    FFrameInput->setAccessibleName(QString::fromUtf8("Данные для объекта"));
    FFrameInput->setPlaceholderText(
        QString::fromUtf8("Байты в шестнадцатеричном виде, например FD 08 1F"));
    auto* button = new QToolButton;
    button->setDefaultAction(send);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setObjectName("FrameTreeNodeDataUserSendButton");
    button->setAccessibleName(send->text());
    inputLayout->addWidget(FFrameInput);
    inputLayout->addWidget(button);
    FFrameInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FFrameInput, &QWidget::customContextMenuRequested, this,
            [this, store = actions.Action(TCommand::StoreModemCmdLine)](const QPoint& at) {
                ShowInputMenu(at, store);
            });
    connect(FFrameInput, &QLineEdit::returnPressed, send, &QAction::trigger);
    FFrameHeader = new QLabel;
    FFrameHeader->setObjectName("FrameMonitorHeader");
    FFrameHeader->setAccessibleName(QString::fromUtf8("Обмен выбранного объекта"));
    FFrameHeader->setTextFormat(Qt::PlainText);
    FFrameHeader->setVisible(false);
    FLogs[1] = new TLogView(FModel.FrameMonitor, "Данные", "Фрейм-монитор", "ListView3", views);
    return LogPage(FLogs[1], FFrameHeader, input);
}

TLogView* TLogTabs::FocusedLog() const {
    for (TLogView* view : FLogs) {
        if (view->hasFocus()) return view;
    }
    return nullptr;
}

void TLogTabs::Render() {
    FModem->Render();
    const TFrameMonitorHeader& header = FModel.FrameMonitorHeader;
    const QString text = QString::fromStdString(header.Text);
    if (FFrameHeader->text() == text) return;
    FFrameHeader->setText(text);
    FFrameHeader->setToolTip(QString::fromStdString(header.ToolTip));
    FFrameHeader->setVisible(!text.isEmpty());
}

void TLogTabs::ShowInputMenu(const QPoint& at, QAction* store) {
    ShowCommandLineMenu(FFrameInput, FCommands.SavedFrameLines(), store, at);
}

}  // namespace identsrv
