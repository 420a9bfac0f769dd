// What the console asks of the program that holds it: the program's side of the window's life
// and of the project commands, implemented where the engine is.
#pragma once

#include <string>

#include "console/model/forms/GroupObjConfigForm.h"

namespace identsrv {

class TConsoleHost {
  public:
    virtual ~TConsoleHost() = default;
    // The window was shown for the first time (the server may start now).
    virtual void FirstShown() = 0;
    // The window closes: the server stops and the settings are saved.
    virtual void Closing() = 0;
    // "Перезагрузка".
    virtual void Restart() = 0;
    // "Новый проект" and "Открыть проект" (a failure is shown by the program).
    virtual void NewProject() = 0;
    virtual void OpenProject(const std::string& file) = 0;
    // Writes the settings file (its window layout included).
    virtual void SaveSettings() = 0;
    // The server parameters were taken over: the autocall timer follows the project again.
    virtual void ServerParamsApplied() = 0;
    // "Групповое конфигурирование объектов": the settings kept from one use to the next, and
    // applying them to the selected rows of the object table.
    virtual TGroupObjConfigForm& GroupObjConfig() = 0;
    virtual void ApplyGroupObjConfig() = 0;
};

}  // namespace identsrv
