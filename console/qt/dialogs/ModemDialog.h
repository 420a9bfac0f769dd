// The dialog "Параметры связи": a modem's port, rate and parity, its system time-out and
// initialisation string, and whether it calls objects. A form in, a form out.
#pragma once

#include <QDialog>

#include "console/model/ModemConsole.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace identsrv {

class TModemSettingsDialog : public QDialog {
  public:
    explicit TModemSettingsDialog(const TModemDialog& form, QWidget* parent = nullptr);

    // The values as the operator left them.
    TModemDialog Form() const;

  private:
    QComboBox* FPort = nullptr;
    QComboBox* FBaudRate = nullptr;
    QComboBox* FParity = nullptr;
    QLineEdit* FSystemTimeOut = nullptr;
    QLineEdit* FInitStr = nullptr;
    QCheckBox* FCallMode = nullptr;
};

}  // namespace identsrv
