#include "console/qt/dialogs/ConsoleDialogs.h"

#include <QFileDialog>
#include <utility>

namespace identsrv {

namespace {

constexpr const char* kFileTypes = "Файлы конфигурирования (*.csr)";

}  // namespace

QString TConsoleDialogs::AskOpenFile(const QString& current) {
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    return QFileDialog::getOpenFileName(FParent, QString::fromUtf8("Открыть проект"), current,
                                        QString::fromUtf8(kFileTypes));
}

QString TConsoleDialogs::AskSaveFile(const QString& current) {
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    QString name = QFileDialog::getSaveFileName(FParent, QString::fromUtf8("Сохранить проект"),
                                                current, QString::fromUtf8(kFileTypes));
    if (!name.isEmpty() && !name.endsWith(".csr", Qt::CaseInsensitive)) name += ".csr";
    return name;
}

QString TConsoleDialogs::AskCommandFile(const QString& proposed) {
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    return QFileDialog::getOpenFileName(FParent, QString::fromUtf8("Передать команды из файла"),
                                        proposed, QString::fromUtf8("Текстовый файл (*.txt)"));
}

}  // namespace identsrv
