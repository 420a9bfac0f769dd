#include "console/qt/dialogs/ConsoleDialogs.h"

#include <QFileDialog>
#include <utility>

#include "console/qt/dialogs/AdminPasswordDialog.h"
#include "console/qt/dialogs/UserPasswordDialog.h"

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

// The administrator password and the user password dialogs.

bool TConsoleDialogs::AskAdminPassword(TAdminPasswordForm& form, TMessageBoxes& boxes) {
    if (FNextAdminPassword) return std::exchange(FNextAdminPassword, nullptr)(form);
    TAdminPasswordDialog dialog(form, boxes, FParent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> TConsoleDialogs::AskUserPassword(TUserPasswordForm& form) {
    if (FNextUserPassword) {
        if (!std::exchange(FNextUserPassword, nullptr)(form)) return std::nullopt;
        return form.Validate();
    }
    TUserPasswordDialog dialog(form, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Accepted();
}

}  // namespace identsrv
