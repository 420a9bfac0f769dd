// The console commands that are rules rather than widgets: saving the project, leaving the
// program, the close and listen commands, commands from a file, the port test, the refresh, the
// balloons, the frame monitor's line. Each returns what the window must do next; the window only
// shows what it is told and brings the operator's answer back. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/model/ClipboardCommands.h"
#include "console/model/Commands.h"
#include "console/model/ConsoleHost.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"
#include "console/model/ObjectEditing.h"
#include "server/ServerOperations.h"

namespace identsrv {

class TCSRProjectFile;
class TServerController;

// What the window must do after a command.
struct TCommandReply {
    enum class TKind : uint8_t {
        None,
        AskYesNoCancel,  // ask the question in Text
        AskOpenFile,     // ask for a project file to open, proposing Text
        AskSaveFile,     // ask for the name to save the project as, proposing Text
        AskCommandFile,  // ask for a file of device commands, proposing Text
        Inform,          // show Text
        Error,           // show Text as an error
    };
    TKind Kind = TKind::None;
    std::string Text;
    // Then the window closes.
    bool Close = false;

    bool operator==(const TCommandReply&) const = default;
};

// The operator's answer to a question.
enum class TAnswer : uint8_t { Yes, No, Cancel };

class TConsoleCommands {
  public:
    TConsoleCommands(TConsoleModel& model, TCSRProjectFile& project, TServerController& controller,
                     TConsoleHost& host);

    TConsoleViews& Views() { return FViews; }
    TClipboardCommands& Clipboard() { return FClipboard; }
    TConsoleHost& Host() { return FHost; }
    TCSRProjectFile& Project() { return FProject; }
    TServerController& Controller() { return FController; }
    TConsoleModel& Model() { return FModel; }
    // Adding, renaming, deleting, moving and highlighting objects and groups.
    TObjectEditing& Editing() { return FEditing; }

    // "Новый проект"; refused without the administrator level.
    TCommandReply NewFile();
    // "Открыть проект": asks for the file, then opens the one chosen; refused without the
    // administrator level.
    TCommandReply OpenFile() const;
    void OpenChosen(const std::string& file);
    // "Сохранить проект" (asked: "Сохранить проект как..."): the settings are saved first; the
    // unnamed project and "as" ask for the name, then the project is written under it.
    TCommandReply Save(bool asked);
    TCommandReply SaveChosen(const std::string& file, bool asked);
    // "Выход из приложения": unsaved changes of the administrator are asked about first.
    TCommandReply Exit() const;
    TCommandReply ExitAnswered(TAnswer answer);

    void StartServer();
    void StopServer();
    // "Тест портов сервера идентификации"; onWait keeps the window responsive meanwhile.
    void TestServerPorts(const std::function<void()>& onWait);
    // The three close commands on the objects the focused control selects; refused without the
    // administrator level.
    TCommandReply CloseConnections(TCommand command);
    // "Слушать внутренний порт объекта" and "Не слушать внутренний порт объекта"; refused
    // without the administrator level.
    TCommandReply ListenInternPorts(bool listened);
    // "Передать команды из файла": asks for the file, proposing the last one; the objects meant
    // are those of the focus before the question.
    TCommandReply CommandFile();
    TCommandReply CommandFileChosen(const std::string& file);

    // "Обновить": sorts the tree when the project says so and asks for a rebuild.
    void Refresh();
    // "Всплывающие сообщения" switched over.
    void SwitchBalloons();
    // A click on the tray icon tells how to see the window.
    void TrayClicked();

    // The frame monitor's line: sends it, and the text the line keeps afterwards.
    std::string SendFrameLine(const std::string& text);
    // The saved lines of the frame monitor's line, and storing one.
    std::vector<std::string> SavedFrameLines() const;
    void StoreFrameLine(const std::string& text);
    // The same for the modem command line.
    std::vector<std::string> SavedModemLines() const;
    void StoreModemLine(const std::string& text);

    // The view filter shown, and choosing another.
    TXViewStyle ViewStyle() const;
    void ChooseViewStyle(TXViewStyle style);

  private:
    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TServerController& FController;
    TConsoleHost& FHost;
    TConsoleViews FViews;
    TObjectEditing FEditing;
    TClipboardCommands FClipboard;
    TCommandFileName FCommandFileName;
    TFocusedControl FCommandFileFocus = TFocusedControl::None;
};

}  // namespace identsrv
