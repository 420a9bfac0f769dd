#include "console/qt/dialogs/ObjectParamsRoute.h"

#include <exception>

#include "console/model/ConsoleCommands.h"
#include "console/model/forms/ObjectParamsEditing.h"
#include "console/model/forms/PortListForm.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ConsoleDialogs.h"
#include "platform/LocalTime.h"

namespace identsrv {

void TObjectParamsRoute::EditSelected() {
    // Also reached from the table's double-click, outside the actions' own guard.
    try {
        TObjectParamsEditing editing(FCommands.Model(), FCommands.Project());
        const TObjectParamsEditing::TOpening opening = editing.OpenSelected(Now());
        Edit(editing, opening.Refusal, opening.Form);
    } catch (const std::exception& e) {
        FBoxes.Error(QString::fromUtf8(e.what()));
    }
}

bool TObjectParamsRoute::EditNewObject(const std::shared_ptr<TTreeNodeData>& object,
                                       const std::string& name) {
    TObjectParamsEditing editing(FCommands.Model(), FCommands.Project());
    const TObjectParamsEditing::TOpening opening = editing.OpenNew(object, name, Now());
    return Edit(editing, opening.Refusal, opening.Form);
}

bool TObjectParamsRoute::Edit(TObjectParamsEditing& editing, const std::string& refusal,
                              const std::optional<TObjectParamsForm>& form) {
    if (!refusal.empty()) {
        FBoxes.Error(QString::fromStdString(refusal));
        return false;
    }
    if (!form) return false;
    TObjectParamsHooks hooks;
    hooks.Accept = [&editing](const TObjectParamsForm& edited) { return editing.Accept(edited); };
    hooks.Refused = [this](const std::string& text) { FBoxes.Error(QString::fromStdString(text)); };
    hooks.PickPort = [this] { return PickFreePort(); };
    hooks.EditComment = [this, &editing] {
        editing.StoreComment(FDialogs.EditComment(editing.CommentOfEdited()));
    };
    FDialogs.EditObjectParams(*form, hooks);
    return editing.Finish();
}

std::optional<uint16_t> TObjectParamsRoute::PickFreePort() {
    TPortListForm form;
    try {
        form = PortListFormOf(FCommands.Project());
    } catch (const std::exception& e) {
        FBoxes.Error(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return FDialogs.PickFreePort(form);
}

std::optional<uint16_t> TObjectParamsRoute::ChooseFirstPort() {
    const uint16_t first = BeginWithUnknownOf(FCommands.Project());
    return FDialogs.ChoosePort(first, first, [this] { return PickFreePort(); });
}

}  // namespace identsrv
