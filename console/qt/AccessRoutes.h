// The routes of the access commands from the window: "Пароль администратора" and "Пароль
// пользователя" open their dialogs on their forms.
#pragma once

namespace identsrv {

class TConsoleCommands;
class TConsoleDialogs;
class TMessageBoxes;

// The administrator password dialog; the commands' states follow the level it leaves.
void RunAdminPassword(TConsoleCommands& commands, TConsoleDialogs& dialogs, TMessageBoxes& boxes);
// The user password dialog; OK sets the user password.
void RunUserPassword(TConsoleDialogs& dialogs);

}  // namespace identsrv
