/*
 * Puts the administrator check in front of three window commands and passes edited forms on to the
 * project, the host and the server controller. An opening method hands out a form or a refusal,
 * and its Applied counterpart takes the form back once the dialog closes with OK. The Applied
 * methods do not test the level again, so they rely on a successful opening before them.
 */
#include "console/model/ServerConsoleCommands.h"

#include <exception>

#include "console/model/AccessRefusal.h"
#include "console/model/AutoCall.h"
#include "console/model/ConsoleHost.h"
#include "console/model/ConsoleModel.h"
#include "project/HelperFiles.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "server/ServerController.h"

namespace identsrv {

TServerConsoleCommands::TServerConsoleCommands(TConsoleModel& model, TCSRProjectFile& project,
                                               TServerController& controller, TConsoleHost& host,
                                               std::filesystem::path optionsFile)
    : FModel(model),
      FProject(project),
      FController(controller),
      FHost(host),
      FOptionsFile(std::move(optionsFile)) {}

std::filesystem::path TServerConsoleCommands::OptionsFile() {
    return HelperFile(TOptionsTree::kFileName, UserDataFolder());
}

TServerConsoleCommands::TServerParamsOpening TServerConsoleCommands::OpenServerParams() const {
    TServerParamsOpening opening;
    if (!FProject.AdminLevel()) {
        opening.Error = kAccessRefusal;
        return opening;
    }
    // The page tree is read before the form is built, so an unreadable file returns its error text
    // with the form still at its defaults.
    try {
        opening.Pages = TOptionsTree::Read(FOptionsFile);
    } catch (const std::exception& e) {
        opening.Error = e.what();
        return opening;
    }
    opening.Form = TServerParamsForm::Of(FProject, FController.Mode() == smIdle);
    return opening;
}

void TServerConsoleCommands::ServerParamsApplied(const TServerParamsForm& form) {
    // Apply comes first: if it throws, neither the host nor the controller is told, and when it
    // succeeds both are called with the project already updated.
    form.Apply(FProject);
    FHost.ServerParamsApplied();
    if (FController.Mode() == smRun) FController.TakeRunningSettings();
}

std::optional<TGroupObjConfigForm> TServerConsoleCommands::OpenGroupObjConfig() const {
    if (!FProject.AdminLevel()) return std::nullopt;
    return FHost.GroupObjConfig();
}

void TServerConsoleCommands::GroupObjConfigApplied(const TGroupObjConfigForm& form) {
    // GroupObjConfig gives access to the host's own settings. They must be replaced before
    // ApplyGroupObjConfig, which is not handed the form.
    FHost.GroupObjConfig() = form;
    FHost.ApplyGroupObjConfig();
}

std::string TServerConsoleCommands::ManualPhoneCall() {
    if (!FProject.AdminLevel()) return kAccessRefusal;
    // Outside smRun no call is started and the result is still empty, so an empty string means
    // only that there was no refusal.
    if (FController.Mode() == smRun) TAutoCallScheduler::ManualPhoneCall(FModel);
    return {};
}

}  // namespace identsrv
