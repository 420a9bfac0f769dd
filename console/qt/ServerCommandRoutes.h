// The window's routes of "Параметры сервера", "Групповое конфигурирование объектов" and
// "Дозвониться до объектов": the rules asked, the dialog shown through the dialog host, what it
// gave handed back to the rules and their refusals shown in boxes.
#pragma once

namespace identsrv {

class TConsoleCommands;
class TConsoleDialogs;
class TMessageBoxes;
struct TConsoleModel;

class TServerCommandRoutes {
  public:
    TServerCommandRoutes(TConsoleModel& model, TConsoleCommands& commands, TMessageBoxes& boxes,
                         TConsoleDialogs& dialogs);

    void ParamsServer();
    void GroupObjConfig();
    void ManualPhoneCall();

  private:
    TConsoleModel& FModel;
    TConsoleCommands& FCommands;
    TMessageBoxes& FBoxes;
    TConsoleDialogs& FDialogs;
};

}  // namespace identsrv
