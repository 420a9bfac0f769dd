// The console's port pickers: the free-port list (a tree of port ranges, the free ports of the
// chosen range; a double-click or Enter chooses one) and the choice of a first port, whose "+"
// opens the free-port list through the hook it is given. A form in, the chosen port out.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

#include "console/model/forms/PortListForm.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace identsrv {

// The "+" button beside a port field that opens the free-port list; Enter in the dialog does not
// press it.
QPushButton* FreePortButton();

class TPortListDialog : public QDialog {
  public:
    explicit TPortListDialog(TPortListForm form, QWidget* parent = nullptr);

    // The port chosen when the dialog closed with OK; 0 when none was selected.
    uint16_t SelectedPort() const { return FSelectedPort; }
    // Shows the ports of a node, as clicking it does.
    void ShowNode(QTreeWidgetItem* node);

  private:
    void Choose();

    TPortListForm FForm;
    QTreeWidget* FTree;
    QListWidget* FPorts;
    uint16_t FSelectedPort = 0;
};

class TChoicePortDialog : public QDialog {
  public:
    using TPickPort = std::function<std::optional<uint16_t>()>;

    // port: the port shown first; beginWithUnknown: the port a text that is no number chooses.
    TChoicePortDialog(uint16_t port, uint16_t beginWithUnknown, TPickPort pickPort,
                      QWidget* parent = nullptr);

    uint16_t SelectedPort() const { return FSelectedPort; }

  private:
    QLineEdit* FPort;
    uint16_t FBeginWithUnknown;
    TPickPort FPickPort;
    uint16_t FSelectedPort = 0;
};

}  // namespace identsrv
