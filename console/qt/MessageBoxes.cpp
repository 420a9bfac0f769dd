/*
 * Shows the console's modal boxes and turns the button pressed into a TAnswer. Most kinds go
 * through Show(), while About() and Fatal() build boxes of their own. Each text is recorded in
 * FShown before anything else happens. An answer set beforehand replaces one box in Show() or
 * About() and is then used up; Fatal() does not look at it.
 */
#include "console/qt/MessageBoxes.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QTimer>
#include <utility>

#include "console/qt/ConsoleIcons.h"

namespace identsrv {

namespace {

constexpr const char* kTitle = "Сервер идентификации";
// Room for the buttons and the icon of a title bar.
constexpr int kTitleBarRoom = 120;

// A window manager cuts a title longer than its box: the box is made as wide as its title.
void FitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // Without a grid layout the box simply keeps its own width.
    if (!grid) return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    // An empty item of no height in a new last row, across all columns, forces the width: a title
    // 260 pixels wide asks for 380. The layout owns the item.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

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

void TMessageBoxes::ShowOnTop(TKind kind, const QString& text) {
    Show(kind, text, true);
}

TMessageBoxes::TAnswer TMessageBoxes::WarnYesNo(const QString& text) {
    return Show(TKind::Warning, text);
}

void TMessageBoxes::About(const QString& text) {
    FShown.push_back(text);
    // There is no answer to return here, but the preset one is still used up, so it cannot leak
    // into a later question.
    if (FNextAnswer) {
        FNextAnswer.reset();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("О программе"), text,
                    QMessageBox::NoButton, FParent);
    box.setIconPixmap(TConsoleIcons::Program().pixmap(48, 48));
    box.addButton(QString::fromUtf8("Закрыть"), QMessageBox::AcceptRole);
    FitTitle(box);
    box.exec();
}

void TMessageBoxes::Fatal(const QString& title, const QString& text) {
    FShown.push_back(text);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, FParent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    FitTitle(box);
    // The box is the timer's context: if the operator closes it sooner, it is destroyed on return
    // and the timer never fires on it.
    QTimer::singleShot(FFatalDelay, &box, &QMessageBox::accept);
    box.raise();
    box.activateWindow();
    box.exec();
}

TMessageBoxes::TAnswer TMessageBoxes::Show(TKind kind, const QString& text, bool onTop) {
    FShown.push_back(text);
    if (FNextAnswer) {
        const TAnswer answer = *FNextAnswer;
        // Copied out and reset before returning, so one preset answer serves exactly one box.
        FNextAnswer.reset();
        return answer;
    }
    const bool question = kind == TKind::Question || kind == TKind::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (kind == TKind::Question) buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (kind == TKind::Warning) buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == TKind::Error) icon = QMessageBox::Critical;
    if (kind == TKind::Warning) icon = QMessageBox::Warning;
    QMessageBox box(icon, QString::fromUtf8(kTitle), text, buttons, FParent);
    if (onTop) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    FitTitle(box);
    const int button = box.exec();
    // Boxes with a single button report Ok however they were closed.
    if (!question) return TAnswer::Ok;
    if (button == QMessageBox::Yes) return TAnswer::Yes;
    if (button == QMessageBox::No) return TAnswer::No;
    // Whatever is neither Yes nor No counts as Cancel.
    return TAnswer::Cancel;
}

}  // namespace identsrv
