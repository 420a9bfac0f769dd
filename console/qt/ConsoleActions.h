// The console's command table as the window's actions: one action for each command (its object
// name is the command's name) and one for each view filter, enabled and checked as the command
// states of the console model say.
#pragma once

#include <QObject>
#include <array>
#include <functional>

#include "console/model/Commands.h"
#include "console/model/ConsoleModel.h"

class QAction;
class QWidget;

namespace identsrv {

class TConsoleActions {
  public:
    using TRun = std::function<void(TCommand)>;
    using TChooseView = std::function<void(TXViewStyle)>;

    // The actions belong to owner; run carries a command out, chooseView a view filter command.
    TConsoleActions(QWidget* owner, TRun run, TChooseView chooseView);

    QAction* Action(TCommand command) const { return FActions[static_cast<size_t>(command)]; }
    // The view filter commands in the order of the "Вид" menu.
    const std::array<QAction*, kViewStyleCount>& ViewActions() const { return FViewActions; }

    // The served commands as their states say; the filter shown checked.
    void Render(const TCommandStates& states, TXViewStyle current);

  private:
    std::array<QAction*, kCommandCount> FActions{};
    std::array<QAction*, kViewStyleCount> FViewActions{};
};

}  // namespace identsrv
