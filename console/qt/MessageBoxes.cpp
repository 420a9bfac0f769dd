#include "console/qt/MessageBoxes.h"

#include <QMessageBox>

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
