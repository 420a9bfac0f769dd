// The window's way into the object parameters dialog and the port pickers: "Параметры выделенных
// объектов" (Ctrl+O, a double-click or Enter on an object row), a new object's parameters, the
// free-port list and the choice of a first port, each shown through the dialog host with the
// console model's rules behind it. Refusals and files that cannot be read go to the message boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/model/forms/ObjectParamsForm.h"

namespace identsrv {

class TConsoleCommands;
class TConsoleDialogs;
class TMessageBoxes;
class TObjectParamsEditing;
class TTreeNodeData;

class TObjectParamsRoute {
  public:
    TObjectParamsRoute(TConsoleCommands& commands, TMessageBoxes& boxes, TConsoleDialogs& dialogs)
        : FCommands(commands), FBoxes(boxes), FDialogs(dialogs) {}

    // "Параметры выделенных объектов" on the table's selected rows.
    void EditSelected();
    // The parameters of a new object with its initial name, every field enabled; whether they
    // were applied (when not, the caller does not keep the object).
    bool EditNewObject(const std::shared_ptr<TTreeNodeData>& object, const std::string& name);
    // The free-port list; the port chosen, none when none was (or the tree file could not be
    // read, which is shown).
    std::optional<uint16_t> PickFreePort();
    // The choice of a first port, proposing the project's BeginWithUnknown; none when cancelled.
    std::optional<uint16_t> ChooseFirstPort();

  private:
    // Shows the opened form and finishes the edit; whether it was applied.
    bool Edit(TObjectParamsEditing& editing, const std::string& refusal,
              const std::optional<TObjectParamsForm>& form);

    TConsoleCommands& FCommands;
    TMessageBoxes& FBoxes;
    TConsoleDialogs& FDialogs;
};

}  // namespace identsrv
