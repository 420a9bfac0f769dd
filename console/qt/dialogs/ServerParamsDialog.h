// "Параметры сервера": the seven pages of the server parameters, chosen in the page tree of
// "options.txt", with their pickers. A form in, a form out; "Применить" shows the form's refusal
// and stays open.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "console/model/forms/OptionsTree.h"
#include "console/model/forms/ServerParamsForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace identsrv {

class TMessageBoxes;

class TServerParamsDialog : public QDialog {
  public:
    // The port a free-port list chose; nothing when it was cancelled.
    using TFreePortPicker = std::function<std::optional<uint16_t>()>;

    TServerParamsDialog(const TServerParamsForm& form, const std::vector<TOptionsEntry>& pages,
                        TMessageBoxes& boxes, TFreePortPicker picker, QWidget* parent = nullptr);

    // The fields as they stand.
    TServerParamsForm Form() const;
    // The form "Применить" took; nothing when the dialog was cancelled.
    const std::optional<TServerParamsForm>& Result() const { return FResult; }

    // Tests: the next color, file or folder dialog is not shown but answered with this.
    void SetNextColour(QColor colour) { FNextColour = colour; }
    void SetNextPath(const QString& path) { FNextPath = path; }

  private:
    QWidget* ProjectPage();
    QWidget* PortsPage();
    QWidget* GeneralPage();
    QWidget* AutoCallPage();
    QWidget* LogSizesPage();
    QWidget* UserAppPage();
    QWidget* ExceptionsPage();
    void BindPages(const std::vector<TOptionsEntry>& pages);
    // Ctrl+Tab and Ctrl+Shift+Tab: the next or the previous page, round from the last to the first.
    void TurnPage(const std::vector<QTreeWidgetItem*>& items, int step);
    void ApplyEnabling();
    // The "+" of a port list and of a single port.
    void AddFreePortTo(QLineEdit* list);
    void PutFreePortInto(QLineEdit* field);
    void ChooseColour();
    void ChooseFile(QLineEdit* field);
    void ChooseFolder(QLineEdit* field);
    void RenderAddresses();
    void Apply();

    TMessageBoxes& FBoxes;
    const TFreePortPicker FPicker;
    TServerParamsForm FForm;
    std::optional<TServerParamsForm> FResult;
    std::optional<QColor> FNextColour;
    std::optional<QString> FNextPath;

    QTreeWidget* FTree = nullptr;
    QStackedWidget* FPages = nullptr;
    std::vector<QWidget*> FPageWidgets;
    QPushButton* FApply = nullptr;

    std::array<QCheckBox*, 7> FProjectChecks{};
    QLineEdit* FIpInterface = nullptr;
    QLineEdit* FGsmPorts = nullptr;
    QLineEdit* FEthPorts = nullptr;
    QLineEdit* FFirstUnknown = nullptr;
    QLineEdit* FUnknownCount = nullptr;
    QCheckBox* FListenUnknown = nullptr;
    QCheckBox* FRequestPhones = nullptr;
    QLineEdit* FUnknownPath = nullptr;
    QCheckBox* FManagerEnabled = nullptr;
    QLineEdit* FManagerPort = nullptr;
    std::vector<QWidget*> FPortControls;
    QLineEdit* FReadTimeOut = nullptr;
    QLineEdit* FModemTimeOut = nullptr;
    QPushButton* FColour = nullptr;
    QCheckBox* FAutoCall = nullptr;
    QLineEdit* FAutoCallInterval = nullptr;
    QLineEdit* FMaxLog = nullptr;
    QLineEdit* FMaxFrame = nullptr;
    QCheckBox* FUserApp = nullptr;
    QLineEdit* FExeName = nullptr;
    QLineEdit* FExePath = nullptr;
    QLineEdit* FExeCommand = nullptr;
    std::vector<QWidget*> FUserAppControls;
    QRadioButton* FByDayWeek = nullptr;
    QRadioButton* FByMonth = nullptr;
    QComboBox* FDayList = nullptr;
    QLineEdit* FNumsOfMonth = nullptr;
    QLineEdit* FTimeBefore = nullptr;
    QLineEdit* FTimeAfter = nullptr;
    QListWidget* FAddresses = nullptr;
    std::array<QLineEdit*, 4> FAddressParts{};
    QLineEdit* FExceptionPorts = nullptr;
};

}  // namespace identsrv
