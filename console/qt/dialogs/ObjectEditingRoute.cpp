#include "console/qt/dialogs/ObjectEditingRoute.h"

#include "console/model/ConsoleCommands.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ConsoleDialogs.h"

namespace identsrv {

TObjectEditingRoute::TObjectEditingRoute(TConsoleCommands& commands, TMessageBoxes& boxes,
                                         TConsoleDialogs& dialogs)
    : FEditing(commands.Editing()),
      FBoxes(boxes),
      FDialogs(dialogs),
      FParams(commands, boxes, dialogs) {}

void TObjectEditingRoute::Run(TCommand command) {
    switch (command) {
        case TCommand::AddNewObject:
            return FEditing.AddNewObject(*this);
        case TCommand::AddNewGroup:
            return FEditing.AddNewGroup(*this);
        case TCommand::Rename:
            return FEditing.Rename(*this);
        case TCommand::RemoveSelect:
            return FEditing.RemoveSelected(*this);
        case TCommand::ChangeBrushing:
            return FEditing.ChangeBrushing(*this);
        case TCommand::RestoreBrushing:
            return FEditing.RestoreBrushing(*this);
        case TCommand::SetUniverseInternPort:
            return FEditing.SetUniverseInternPorts(*this);
        default:
            return;
    }
}

void TObjectEditingRoute::Error(const std::string& text) {
    FBoxes.Error(QString::fromStdString(text));
}

TEditingQuestions::TAnswer TObjectEditingRoute::Confirm(const std::string& text) {
    switch (FBoxes.AskYesNoCancel(QString::fromStdString(text))) {
        case TMessageBoxes::TAnswer::Yes:
            return TAnswer::Yes;
        case TMessageBoxes::TAnswer::No:
            return TAnswer::No;
        default:
            return TAnswer::Cancel;
    }
}

bool TObjectEditingRoute::Warn(const std::string& text) {
    return FBoxes.WarnYesNo(QString::fromStdString(text)) == TMessageBoxes::TAnswer::Yes;
}

std::optional<std::string> TObjectEditingRoute::NewGroup(const TNewGroupForm& form) {
    return FDialogs.AskNewGroup(form, FBoxes);
}

bool TObjectEditingRoute::NewObjectParameters(const std::shared_ptr<TTreeNodeData>& object,
                                              const std::string& name) {
    return FParams.EditNewObject(object, name);
}

std::optional<TColor> TObjectEditingRoute::Colour(TColor proposed) {
    return FDialogs.AskColor(proposed);
}

std::optional<uint16_t> TObjectEditingRoute::FirstPort(uint16_t) {
    return FParams.ChooseFirstPort();
}

}  // namespace identsrv
