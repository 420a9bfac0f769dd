// The comment dialog ("Комментарий"): the comment's lines in one text field filling the dialog,
// without buttons; closing it in any way gives the lines back.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace identsrv {

class TCommentsDialog : public QDialog {
  public:
    explicit TCommentsDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);

    std::vector<std::string> Lines() const;

  private:
    QPlainTextEdit* FText;
};

}  // namespace identsrv
