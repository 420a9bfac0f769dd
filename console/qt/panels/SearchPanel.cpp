#include "console/qt/panels/SearchPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/qt/Colours.h"
#include "console/qt/QtText.h"
#include "console/qt/panels/PanelToolBar.h"
#include "console/qt/panels/TabSwitchKeys.h"

namespace identsrv {

namespace {

// The color a check box shows for a color value: the system colors as the palette has them.
QColor ScreenColor(TColor color, const QPalette& palette) {
    if (color == clWindow) return palette.color(QPalette::Base);
    if (IsSystemColor(color)) return palette.color(QPalette::Button);
    return QColorOf(color);
}

QToolButton* PickerButton(const char* hint, const char* name) {
    auto* button = new QToolButton;
    button->setText("...");
    button->setToolTip(Text(hint));
    button->setAccessibleName(Text(hint));
    button->setObjectName(name);
    return button;
}

}  // namespace

TSearchPanel::TSearchPanel(const TConsoleModel& model, const TConsoleActions& actions)
    : FModel(model) {
    setObjectName("SearchPanel");
    setAccessibleName(Text("Поиск объектов"));
    auto* layout = new QVBoxLayout(this);
    QToolBar* tools = PanelToolBar("SearchToolBar", "Поиск");
    AddPanelAction(*tools, actions.Action(TCommand::StartSearch));
    AddPanelAction(*tools, actions.Action(TCommand::ContinueSearch));
    layout->addWidget(tools);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    layout->addStretch(1);
    const auto check = [this, grid](int row, const char* caption, const char* name) {
        auto* box = new QCheckBox(Text(caption));
        box->setObjectName(QString::fromLatin1(name) + "Check");
        box->setAccessibleName(Text(caption));
        FChecks[static_cast<size_t>(row)] = box;
        grid->addWidget(box, row, 0);
        return box;
    };
    QAction* start = actions.Action(TCommand::StartSearch);
    const auto edit = [&](int row, const char* caption, const char* name) {
        check(row, caption, name);
        auto* line = new QLineEdit;
        line->setObjectName(name);
        line->setAccessibleName(Text(caption));
        // Enter starts the search from the beginning.
        connect(line, &QLineEdit::returnPressed, start, &QAction::trigger);
        grid->addWidget(line, row, 1, 1, 2);
        return line;
    };
    FName = edit(0, "Поиск по ИМЕНИ объекта", "SeachByName");
    FID = edit(1, "Поиск по ИДЕНТИФИКАТОРУ объекта", "SeachByID");
    FPort = edit(2, "Поиск по ВНУТРЕННЕМУ ПОРТУ объекта", "SeachByPort");
    FPhone = edit(3, "Поиск по НОМЕРУ ТЕЛЕФОНА", "SeachByPhone");
    check(4, "Поиск по типу АВТОДОЗВОНА", "SeachByAutoMode");
    FAutoMode = new QComboBox;
    FAutoMode->setObjectName("SeachByAutoMode");
    FAutoMode->setAccessibleName(Text("Поиск по типу АВТОДОЗВОНА"));
    for (const std::string& mode : TSearchForm::AutoCallModes()) FAutoMode->addItem(Text(mode));
    PassTabSwitchKeys(*FAutoMode);
    grid->addWidget(FAutoMode, 4, 1, 1, 2);
    FComment = edit(5, "Поиск в комментариях", "SeachByComment");

    check(6, "Поиск по цвету фона объекта", "SeachByBgColor");
    auto* pickers = new QHBoxLayout;
    QToolButton* choose = PickerButton("Выбрать цвет", "ChooseSearchColorButton");
    QToolButton* copy = PickerButton("Копировать из выделенного объекта", "CopySearchColorButton");
    pickers->addWidget(choose);
    pickers->addWidget(copy);
    pickers->addStretch(1);
    grid->addLayout(pickers, 6, 1);
    grid->setColumnStretch(1, 1);
    connect(choose, &QToolButton::clicked, this, [this] {
        if (!FAskColor) return;
        if (const auto chosen = FAskColor(FForm.Criteria.ByBgColor)) {
            FForm.Criteria.ByBgColor = *chosen;
            ShowColor();
        }
    });
    connect(copy, &QToolButton::clicked, this, [this] {
        if (FForm.CopyFromSelected(FModel.Table)) ShowColor();
    });
    ShowColor();
}

void TSearchPanel::ShowColor() {
    QCheckBox* box = FChecks[6];
    const QColor color = ScreenColor(FForm.Criteria.ByBgColor, box->palette());
    box->setStyleSheet(QString("QCheckBox { background-color: %1; }").arg(color.name()));
}

TSearchSettings TSearchPanel::Criteria() const {
    TSearchSettings c = FForm.Criteria;
    c.ByNameCheck = FChecks[0]->isChecked();
    c.ByName = FName->text().toStdString();
    c.ByIDCheck = FChecks[1]->isChecked();
    c.ByID = FID->text().toStdString();
    c.ByPortCheck = FChecks[2]->isChecked();
    c.ByPort = FPort->text().toStdString();
    c.ByPhoneCheck = FChecks[3]->isChecked();
    c.ByPhone = FPhone->text().toStdString();
    c.ByAutoModeCheck = FChecks[4]->isChecked();
    c.ByAutoMode = FAutoMode->currentIndex();
    c.ByCommentCheck = FChecks[5]->isChecked();
    c.ByComment = FComment->text().toStdString();
    c.ByBgColorCheck = FChecks[6]->isChecked();
    return c;
}

void TSearchPanel::SetCriteria(const TSearchSettings& c) {
    FForm.Criteria = c;
    const std::array<bool, 7> checked{c.ByNameCheck,   c.ByIDCheck,       c.ByPortCheck,
                                      c.ByPhoneCheck,  c.ByAutoModeCheck, c.ByCommentCheck,
                                      c.ByBgColorCheck};
    for (size_t i = 0; i < checked.size(); ++i) FChecks[i]->setChecked(checked[i]);
    FName->setText(Text(c.ByName));
    FID->setText(Text(c.ByID));
    FPort->setText(Text(c.ByPort));
    FPhone->setText(Text(c.ByPhone));
    // A mode beyond the list selects none.
    FAutoMode->setCurrentIndex(c.ByAutoMode >= 0 && c.ByAutoMode < FAutoMode->count() ? c.ByAutoMode
                                                                                      : -1);
    FComment->setText(Text(c.ByComment));
    ShowColor();
}

TCommandReply TSearchPanel::StartSearch() {
    FForm.Criteria = Criteria();
    return FForm.StartSearch();
}

TCommandReply TSearchPanel::ContinueSearch() {
    FForm.Criteria = Criteria();
    return FForm.ContinueSearch();
}

}  // namespace identsrv
