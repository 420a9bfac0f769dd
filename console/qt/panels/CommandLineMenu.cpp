#include "console/qt/panels/CommandLineMenu.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "console/model/SavedCommandLines.h"

namespace identsrv {

void ShowCommandLineMenu(QLineEdit* line, const std::vector<std::string>& saved, QAction* store,
                         const QPoint& at) {
    auto* menu = new QMenu(line);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (size_t i = 0; i < saved.size(); ++i) {
        QAction* entry =
            menu->addAction(QString::fromStdString(TSavedCommandLines::Caption(saved[i])));
        entry->setObjectName(QString("CmdLineMenuItem%1").arg(i));
        const QString text = QString::fromStdString(saved[i]);
        QObject::connect(entry, &QAction::triggered, line, [line, text] { line->insert(text); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QString::fromUtf8("Копировать в буфер")), &QAction::triggered,
                     line, &QLineEdit::copy);
    QObject::connect(menu->addAction(QString::fromUtf8("Вставить из буффера")), &QAction::triggered,
                     line, &QLineEdit::paste);
    menu->addSeparator();
    menu->addAction(store);
    menu->popup(line->mapToGlobal(at));
}

}  // namespace identsrv
