// The console commands of the server parameters, the group configuration and the calls from the
// window, as rules: who may run them, the form a dialog opens with, and what taking the form over
// sets going. The window only shows the dialogs and what these answer. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "console/model/forms/GroupObjConfigForm.h"
#include "console/model/forms/OptionsTree.h"
#include "console/model/forms/ServerParamsForm.h"

namespace identsrv {

class TCSRProjectFile;
class TConsoleHost;
class TServerController;
struct TConsoleModel;

class TServerConsoleCommands {
  public:
    // optionsFile: the page tree of the server parameters.
    TServerConsoleCommands(TConsoleModel& model, TCSRProjectFile& project,
                           TServerController& controller, TConsoleHost& host,
                           std::filesystem::path optionsFile = OptionsFile());

    // "options.txt" in the user's data folder, the shipped one copied there when missing.
    static std::filesystem::path OptionsFile();

    // "Параметры сервера": the form and the page tree the dialog opens with, or the error shown
    // instead of the dialog (the administrator level missing, the page tree unreadable).
    struct TServerParamsOpening {
        std::string Error;
        TServerParamsForm Form;
        // With other than seven entries no page is bound to them.
        std::vector<TOptionsEntry> Pages;
    };
    TServerParamsOpening OpenServerParams() const;
    // The dialog closed with OK on form: it is taken over into the project, the autocall timer
    // follows the project again and a running server takes what may change while it runs.
    // Raises the form's refusal or the history folder's error, with nothing taken over.
    void ServerParamsApplied(const TServerParamsForm& form);

    // "Групповое конфигурирование объектов": the settings the dialog opens with, or nothing when
    // the operator may not configure; and the dialog closed with OK on form.
    std::optional<TGroupObjConfigForm> OpenGroupObjConfig() const;
    void GroupObjConfigApplied(const TGroupObjConfigForm& form);

    // "Дозвониться до объектов" on what the focused tree or table selects, while the server
    // runs; the refusal shown to an operator without the administrator level, empty otherwise.
    std::string ManualPhoneCall();

  private:
    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TServerController& FController;
    TConsoleHost& FHost;
    const std::filesystem::path FOptionsFile;
};

}  // namespace identsrv
