#include "console/qt/panels/ManagerTab.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <utility>

namespace identsrv {

TManagerTab::TManagerTab(TManagerPanel& panel)
    : QSplitter(Qt::Vertical), FPanel(panel), FList(new QListWidget), FText(new QPlainTextEdit) {
    FList->setObjectName("ListView6");
    FList->setAccessibleName(QString::fromUtf8("Подключения диспетчерской службы"));
    FText->setObjectName("Memo1");
    FText->setReadOnly(true);
    FText->setAccessibleName(QString::fromUtf8("Обмен с диспетчерской службой"));
    FText->setContextMenuPolicy(Qt::CustomContextMenu);
    addWidget(FList);
    addWidget(FText);
    // A few connections, much text.
    setSizes({100, 300});
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FRendering) FPanel.Select(row);
    });
    FPanel.SetOnChange([this] { Render(); });
}

TManagerTab::~TManagerTab() {
    FPanel.SetOnChange({});
}

void TManagerTab::Render() {
    const bool rendering = std::exchange(FRendering, true);
    if (FList->count() != static_cast<int>(FPanel.Count())) {
        FList->clear();
        for (size_t i = 0; i < FPanel.Count(); ++i)
            FList->addItem(QString::fromStdString(FPanel.Row(i).Caption));
    }
    FList->setCurrentRow(static_cast<int>(FPanel.Selected()));
    QString text;
    for (const std::string& line : FPanel.Lines()) text += QString::fromStdString(line) + '\n';
    if (FText->toPlainText() != text) {
        FText->setPlainText(text);
        FText->moveCursor(QTextCursor::End);
    }
    FRendering = rendering;
}

}  // namespace identsrv
