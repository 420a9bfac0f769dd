// The window's side of the object editing commands: runs a command's rules and answers their
// questions with the message boxes and the dialogs.
#pragma once

#include "console/model/Commands.h"
#include "console/model/ObjectEditing.h"
#include "console/qt/dialogs/ObjectParamsRoute.h"

namespace identsrv {

class TConsoleCommands;
class TConsoleDialogs;
class TMessageBoxes;

class TObjectEditingRoute : public TEditingQuestions {
  public:
    TObjectEditingRoute(TConsoleCommands& commands, TMessageBoxes& boxes, TConsoleDialogs& dialogs);

    // One of the object editing commands.
    void Run(TCommand command);

    void Error(const std::string& text) override;
    TAnswer Confirm(const std::string& text) override;
    bool Warn(const std::string& text) override;
    std::optional<std::string> NewGroup(const TNewGroupForm& form) override;
    bool NewObjectParameters(const std::shared_ptr<TTreeNodeData>& object,
                             const std::string& name) override;
    std::optional<TColor> Colour(TColor proposed) override;
    std::optional<uint16_t> FirstPort(uint16_t proposed) override;

  private:
    TObjectEditing& FEditing;
    TMessageBoxes& FBoxes;
    TConsoleDialogs& FDialogs;
    // A new object's parameters and the first of consecutive ports.
    TObjectParamsRoute FParams;
};

}  // namespace identsrv
