#include "console/qt/AccessRoutes.h"

#include <optional>
#include <string>

#include "console/model/ConsoleCommands.h"
#include "console/model/ConsoleViews.h"
#include "console/model/forms/AdminPasswordForm.h"
#include "console/model/forms/UserPasswordForm.h"
#include "console/qt/dialogs/ConsoleDialogs.h"

namespace identsrv {

void RunAdminPassword(TConsoleCommands& commands, TConsoleDialogs& dialogs, TMessageBoxes& boxes) {
    TAdminPasswordForm form(commands.Project());
    form.Start();
    dialogs.AskAdminPassword(form, boxes);
    TConsoleViews::RequestRefresh();
}

void RunUserPassword(TConsoleDialogs& dialogs) {
    TUserPasswordForm form;
    if (const std::optional<std::string> text = dialogs.AskUserPassword(form))
        TUserPasswordForm::Apply(*text);
}

}  // namespace identsrv
