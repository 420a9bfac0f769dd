#include "console/qt/MessageBoxes.h"

#include <QMessageBox>

#include <QTimer>
#include <utility>
#include "console/qt/ConsoleIcons.h"

namespace identsrv {

namespace {

constexpr const char* kTitle = "Сервер идентификации";

}  // namespace

void TMessageBoxes::Inform(const QString& text) {
    Show(TKind::Information, text);
}

void TMessageBoxes::Error(const QString& text) {
    Show(TKind::Error, text);
}

TMessageBoxes::TAnswer TMessageBoxes::AskYesNoCancel(const QString& text) {
    return Show(TKind::Question, text);
}

void TMessageBoxes::About(const QString& text) {
    FShown.push_back(text);
    if (FNextAnswer) {
        FNextAnswer.reset();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("О программе"), text,
                    QMessageBox::NoButton, FParent);
    box.setIconPixmap(TConsoleIcons::Program().pixmap(48, 48));
    box.addButton(QString::fromUtf8("Закрыть"), QMessageBox::AcceptRole);
    box.exec();
}

void TMessageBoxes::Fatal(const QString& title, const QString& text) {
    FShown.push_back(text);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, FParent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer::singleShot(FFatalDelay, &box, &QMessageBox::accept);
    box.raise();
    box.activateWindow();
    box.exec();
}

TMessageBoxes::TAnswer TMessageBoxes::Show(TKind kind, const QString& text) {
    FShown.push_back(text);
    if (FNextAnswer) {
        const TAnswer answer = *FNextAnswer;
        FNextAnswer.reset();
        return answer;
    }
    const QString title = QString::fromUtf8(kTitle);
    switch (kind) {
        case TKind::Information:
            QMessageBox::information(FParent, title, text);
            return TAnswer::Ok;
        case TKind::Error:
            QMessageBox::critical(FParent, title, text);
            return TAnswer::Ok;
        case TKind::Question:
            break;
    }
    const auto button = QMessageBox::information(
        FParent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (button == QMessageBox::Yes) return TAnswer::Yes;
    if (button == QMessageBox::No) return TAnswer::No;
    return TAnswer::Cancel;
}

}  // namespace identsrv
