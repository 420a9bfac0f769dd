// The tab "Поиск": the tool bar with "Начать поиск с начала" and "Продолжить поиск", and the
// seven criteria, each a check box that chooses it with its field. The criteria move between the
// widgets and the search form, whose rules search.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "console/model/ConsoleModel.h"
#include "console/model/forms/SearchForm.h"
#include "console/qt/ConsoleActions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace identsrv {

class TSearchPanel : public QWidget {
  public:
    // askColor: the color dialog, opened on a color; none when it is cancelled.
    using TAskColor = std::function<std::optional<TColor>(TColor)>;

    TSearchPanel(const TConsoleModel& model, const TConsoleActions& actions);
    void SetAskColor(TAskColor askColor) { FAskColor = std::move(askColor); }

    // The criteria as the settings file keeps them.
    TSearchSettings Criteria() const;
    void SetCriteria(const TSearchSettings& criteria);

    // "Начать поиск с начала" and "Продолжить поиск" with the criteria shown.
    TCommandReply StartSearch();
    TCommandReply ContinueSearch();
    const TSearchForm& Form() const { return FForm; }

  private:
    void ShowColor();

    const TConsoleModel& FModel;
    TSearchForm FForm;
    TAskColor FAskColor;
    // The checks of the criteria in their order, and the five edits.
    std::array<QCheckBox*, 7> FChecks{};
    QLineEdit* FName = nullptr;
    QLineEdit* FID = nullptr;
    QLineEdit* FPort = nullptr;
    QLineEdit* FPhone = nullptr;
    QComboBox* FAutoMode = nullptr;
    QLineEdit* FComment = nullptr;
};

}  // namespace identsrv
