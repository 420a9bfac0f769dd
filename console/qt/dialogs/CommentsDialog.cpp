/*
 * Joins the comment's lines into one editable text and splits the edited text into lines again.
 * The caller's list is not changed; the result has to be fetched with Lines.
 */
#include "console/qt/dialogs/CommentsDialog.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "console/model/forms/ObjectParamsEditing.h"

namespace identsrv {

TCommentsDialog::TCommentsDialog(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmComments");
    setWindowTitle(QString::fromUtf8("Комментарий"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FText = new QPlainTextEdit(QString::fromStdString(CommentText(lines)));
    FText->setObjectName("CommentEdit");
    FText->setAccessibleName(QString::fromUtf8("Комментарий"));
    // Without wrapping, one row on screen is one line of the comment.
    FText->setLineWrapMode(QPlainTextEdit::NoWrap);
    FText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on; the comment holds no tabs of its own.
    FText->setTabChangesFocus(true);
    layout->addWidget(FText);
    resize(420, 260);
}

// Reads the field itself, so it works after the dialog has closed, as long as the dialog object
// exists.
std::vector<std::string> TCommentsDialog::Lines() const {
    return CommentLines(FText->toPlainText().toStdString());
}

}  // namespace identsrv
