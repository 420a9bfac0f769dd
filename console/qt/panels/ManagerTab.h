// The tab "Дисп. порт": the manager connections above the manager text, as the console's manager
// panel has them; choosing a connection shows its text.
#pragma once

#include <QSplitter>

#include "console/model/ManagerPanel.h"

class QListWidget;
class QPlainTextEdit;

namespace identsrv {

class TManagerTab : public QSplitter {
  public:
    explicit TManagerTab(TManagerPanel& panel);
    ~TManagerTab() override;

    QPlainTextEdit* Text() const { return FText; }
    void Render();

  private:
    TManagerPanel& FPanel;
    QListWidget* FList;
    QPlainTextEdit* FText;
    bool FRendering = false;
};

}  // namespace identsrv
