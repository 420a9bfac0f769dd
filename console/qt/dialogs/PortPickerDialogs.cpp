#include "console/qt/dialogs/PortPickerDialogs.h"
#include "console/qt/QtText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace identsrv {

namespace {

QPushButton* Button(const QString& text, const char* name, const QString& accessible) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    button->setAutoDefault(false);
    return button;
}

// Enter on the port list chooses its port, as a double-click does.
class TPortListWidget : public QListWidget {
  public:
    explicit TPortListWidget(std::function<void()> choose) : FChoose(std::move(choose)) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return FChoose();
        QListWidget::keyPressEvent(event);
    }

  private:
    std::function<void()> FChoose;
};

}  // namespace

QPushButton* FreePortButton() {
    QPushButton* button = Button("+", "PortButton", Text("Список свободных портов"));
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance("+") * 4);
    return button;
}

TPortListDialog::TPortListDialog(TPortListForm form, QWidget* parent)
    : QDialog(parent), FForm(std::move(form)) {
    setObjectName("frmPortListForm");
    setWindowTitle(QString::fromStdString(FForm.Caption()));
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter;
    FTree = new QTreeWidget;
    FTree->setObjectName("PortTree");
    FTree->setAccessibleName(Text("Сортировка портов"));
    FTree->setToolTip(Text("Сортировка портов"));
    FTree->setHeaderHidden(true);
    FPorts = new TPortListWidget([this] { Choose(); });
    FPorts->setObjectName("PortList");
    FPorts->setAccessibleName(Text("Свободные порты"));
    FPorts->setToolTip(Text("Используйте двойной клик мышью для выбора порта"));
    splitter->addWidget(FTree);
    splitter->addWidget(FPorts);
    splitter->setSizes({260, 140});
    layout->addWidget(splitter);
    resize(440, 360);

    // Each node under the last node one level up.
    std::vector<QTreeWidgetItem*> parents;
    for (const TPortRangeNode& node : FForm.Nodes) {
        parents.resize(static_cast<size_t>(node.Level));
        auto* item =
            parents.empty() ? new QTreeWidgetItem(FTree) : new QTreeWidgetItem(parents.back());
        item->setText(0, QString::fromStdString(node.Caption));
        parents.push_back(item);
    }
    FTree->expandAll();
    connect(FTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { ShowNode(current); });
    connect(FPorts, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
}

void TPortListDialog::ShowNode(QTreeWidgetItem* node) {
    FPorts->clear();
    if (!node) return;
    for (const uint16_t port : FForm.PortsOf(node->text(0).toStdString()))
        FPorts->addItem(QString::number(port));
}

void TPortListDialog::Choose() {
    const QListWidgetItem* item = FPorts->currentItem();
    FSelectedPort = item && item->isSelected() ? static_cast<uint16_t>(item->text().toUInt()) : 0;
    accept();
}

TChoicePortDialog::TChoicePortDialog(uint16_t port, uint16_t beginWithUnknown, TPickPort pickPort,
                                     QWidget* parent)
    : QDialog(parent), FBeginWithUnknown(beginWithUnknown), FPickPort(std::move(pickPort)) {
    setObjectName("frmChoicePortNum");
    setWindowTitle(Text("Выбор порта"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    FPort = new QLineEdit(QString::number(port));
    FPort->setObjectName("PortEdit");
    FPort->setAccessibleName(Text("Начиная с .."));
    auto* label = new QLabel(Text("Начиная с .."));
    label->setBuddy(FPort);
    QPushButton* pick = FreePortButton();
    row->addWidget(label);
    row->addWidget(FPort);
    row->addWidget(pick);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* apply = Button(Text("Применить"), "ApplyButton", Text("Применить"));
    apply->setDefault(true);
    auto* cancel = Button(Text("Отмена"), "CancelButton", Text("Отмена"));
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(pick, &QPushButton::clicked, this, [this] {
        if (!FPickPort) return;
        if (const std::optional<uint16_t> chosen = FPickPort())
            FPort->setText(QString::number(*chosen));
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        FSelectedPort = ChosenPort(FPort->text().toStdString(), FBeginWithUnknown);
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace identsrv
