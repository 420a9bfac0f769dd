/*
 * Carries three server commands from the window to the rules and back. Each route builds its own
 * rules object over the shared model and the commands' project, controller and host, and drops it
 * on return. An opening step may refuse and a dialog may be cancelled, so a form reaches the rules
 * only after both have passed.
 */
#include "console/qt/ServerCommandRoutes.h"

#include <exception>

#include "console/model/AccessRefusal.h"
#include "console/model/ConsoleCommands.h"
#include "console/model/ServerConsoleCommands.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ConsoleDialogs.h"

namespace identsrv {

TServerCommandRoutes::TServerCommandRoutes(TConsoleModel& model, TConsoleCommands& commands,
                                           TMessageBoxes& boxes, TConsoleDialogs& dialogs)
    : FModel(model), FCommands(commands), FBoxes(boxes), FDialogs(dialogs) {}

void TServerCommandRoutes::ParamsServer() {
    TServerConsoleCommands rules(FModel, FCommands.Project(), FCommands.Controller(),
                                 FCommands.Host());
    const auto opening = rules.OpenServerParams();
    // A refused opening ends here, before its form and pages are used.
    if (!opening.Error.empty()) return FBoxes.Error(QString::fromStdString(opening.Error));
    const auto form = FDialogs.EditServerParams(opening.Form, opening.Pages, FBoxes);
    if (!form) return;
    try {
        // The dialog has closed by now, so an exception from applying the form ends in a box and
        // the dialog is not reopened.
        rules.ServerParamsApplied(*form);
    } catch (const std::exception& e) {
        FBoxes.Error(QString::fromUtf8(e.what()));
    }
}

void TServerCommandRoutes::GroupObjConfig() {
    TServerConsoleCommands rules(FModel, FCommands.Project(), FCommands.Controller(),
                                 FCommands.Host());
    const auto opening = rules.OpenGroupObjConfig();
    if (!opening) return FBoxes.Error(QString::fromUtf8(kAccessRefusal));
    if (const auto form = FDialogs.EditGroupObjConfig(*opening)) rules.GroupObjConfigApplied(*form);
}

void TServerCommandRoutes::ManualPhoneCall() {
    TServerConsoleCommands rules(FModel, FCommands.Project(), FCommands.Controller(),
                                 FCommands.Host());
    const std::string refusal = rules.ManualPhoneCall();
    // An empty string means no refusal, and then nothing is shown.
    if (!refusal.empty()) FBoxes.Error(QString::fromStdString(refusal));
}

}  // namespace identsrv
