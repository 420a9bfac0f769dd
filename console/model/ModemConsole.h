// The engine of the modem tab: the project's modem controllers behind the modem list's rows, the
// settings dialog's values, choosing a modem, and the modem commands with dialling.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/CommandStates.h"
#include "console/model/ConsoleModel.h"
#include "modem/ModemCtrl.h"
#include "project/ModemSettings.h"

namespace identsrv {

class TCSRProjectFile;
class TTreeNodeData;

// The values of the dialog "Параметры связи".
struct TModemDialog {
    int PortIndex = 0;  // the entry "COM1" is 0
    std::string BaudRateText;
    int ParityIndex = 0;  // "Нет", "Нечет"
    std::string SystemTimeOutText;
    bool CallMode = false;
    std::string InitStr;

    // The rate entries of the dialog.
    static const std::vector<std::string>& BaudRates();
    // The dialog as it opens for a modem; a rate not in the list shows empty.
    static TModemDialog Of(const TModemCtrl& modem);
    static TModemDialog Of(const TRS485Info& info, const std::string& initStr);
    // The dialog as it opens for a modem being added: the port settings' defaults.
    static TModemDialog ForNewModem();
    // The system time-out edit while the operator types: a text that is not a number becomes
    // "1", the number 0 becomes "30".
    static std::string FilterSystemTimeOut(std::string_view text);
};

inline constexpr const char* kNoSelectedModem = "Нет выбранного модема!";
inline constexpr const char* kNoModemForDialMenu = "Нет ни одного выбранного модема!";

class TModemConsole {
  public:
    TModemConsole(TConsoleModel& model, TCSRProjectFile& project, TComPortResolver resolver = {});
    // Lets go of every controller, each stopped first.
    ~TModemConsole();
    TModemConsole(const TModemConsole&) = delete;
    TModemConsole& operator=(const TModemConsole&) = delete;

    // Run while a modem command waits (the main thread's pending work).
    void SetProcessMessages(std::function<void()> pump);
    // Keeps a CSD call's input for the request that awaits a reply on it.
    void SetRequestWaiter(TModemCtrl::TRequestWaiter waiter);

    // Makes the rows and controllers of the project's modems (a project opened or created).
    void Fill();
    // Removes every row, stopping and freeing the controllers (the project closed or replaced).
    void Clear();

    // "Добавить соединение через модем" with the dialog confirmed: a new modem with these
    // settings, appended to the project's modems; the project is marked changed.
    std::shared_ptr<TModemCtrl> Add(const TModemDialog& dialog);
    // "Удалить соединение через модем": the selected modem goes; the project is marked changed.
    void RemoveSelected();
    // The dialog confirmed for a modem: its settings taken, the port reopened when it was open.
    void EditModemSettings(TModemCtrl& modem, const TModemDialog& dialog);

    int Count() const { return static_cast<int>(FModems.size()); }
    std::shared_ptr<TModemCtrl> Item(int index) const;
    std::vector<std::shared_ptr<TModemCtrl>> Modems() const;
    // The modem of the selected row; none without one.
    std::shared_ptr<TModemCtrl> GetModemDefault() const;
    std::optional<TModemSnapshot> DefaultSnapshot() const;

    // A click on the modem list: the clicked row's modem becomes the chosen one (UseDefault) and
    // gets the monitored object as its owner.
    void Click(int row);
    // The monitored object was chosen: it becomes the chosen modem's owner.
    void MonitoredObjectChosen(const std::shared_ptr<TTreeNodeData>& object);

    // Runs one modem command on a modem; text is the command line's.
    TModemResponse ExecuteModemAction(TCommand action, const std::shared_ptr<TModemCtrl>& modem,
                                      std::string_view text = {});
    // Enter in the command line: the chosen modem leaves its owner and sends the text; false
    // without a chosen modem (the console then shows kNoSelectedModem).
    bool CommandLine(std::string_view text, TModemResponse& result);
    // "Отменить выполнение команды" for the chosen modem.
    void BreakUserCommand();
    // Every modem gives up its running command (the program is stopping).
    void BreakCommands();
    // Every modem working for the object gets none (the object is being destroyed).
    void ReleaseModems(const TTreeNodeData& object);

  private:
    struct TEntry {
        std::shared_ptr<TModemCtrl> Modem;
        std::shared_ptr<TModemSettings> Settings;
    };

    std::shared_ptr<TModemCtrl> MakeController(const TModemSettings& settings);
    void AppendRow(const TEntry& entry);
    void FillRow(size_t index);
    // The controller's settings written back to its stored form.
    static void Store(const TEntry& entry);
    TModemResponse Dial(TModemCtrl& modem, bool second, bool data);

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    const TComPortResolver FResolver;
    std::function<void()> FProcessMessages;
    TModemCtrl::TRequestWaiter FRequestWaiter;
    std::vector<TEntry> FModems;
};

}  // namespace identsrv
