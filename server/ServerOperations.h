// The operator's server commands: start and stop the server, its mode messages, the port test,
// closing connections, internal-port listening, command files and frame monitor input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ThreadService.h"

namespace identsrv {

class TCSRProjectFile;
class TServerController;
class TTreeNodeData;
class TUserDataMessenger;

// The objects a command acts on, as the console resolved its selection.
using TSelectedObjects = std::vector<std::shared_ptr<TTreeNodeData>>;

// Starts the server (only from smIdle), then posts a list refresh.
void StartServer(TCustomThreadService* controller);
// Stops a server that starts or runs, then posts a list refresh.
void StopServer(TCustomThreadService* controller);

// The event log text of a server mode.
std::string_view ServerModeText(TThreadServiceMode mode);
// Makes the server post each new mode's text as a notice, followed by a list refresh; then
// afterwards, when given, runs with the new mode.
void SetServerModeMessages(TCustomThreadService& controller,
                           std::function<void(TThreadServiceMode)> afterwards = {});

// Tests whether the server's ports can be opened, posting its start and its outcome; onWait runs
// between the checks. False without a controller.
bool ServerPortTest(TServerController* controller, const std::function<void()>& onWait);

// The three ways the operator closes connections.
enum class TCloseCommand : uint8_t {
    CloseIntern,    // the internal connection, by the server
    CloseByServer,  // the external connection, by the server
    CloseByClient,  // the external network connection, through its communicator's hang-up
};
// Closes the chosen connection of each object; objects with nothing attached are passed over.
void CloseConnections(TCloseCommand command, const TSelectedObjects& objects);

// Switches the listening of each object's internal port, then posts a list refresh. A failing
// object is reported in the event log and does not stop the others.
void SetInternPortsListened(const TSelectedObjects& objects, bool listened);

// The request packet of a command file's lines: one item per line holding hexadecimal bytes (a
// ";" starts a comment), each followed by its device checksum. Nullopt when no line gives bytes.
// Throws std::runtime_error when a line or the number of lines does not fit in one packet.
std::optional<std::string> CommandFileRequest(const std::vector<std::string>& lines);
// The lines of a command file (Windows-1251 unless a byte-order mark names another encoding).
// Throws std::runtime_error with the file system's reason when it cannot be read.
std::vector<std::string> ReadCommandFile(const std::filesystem::path& file);
// Queues the request for the external stream of each object, with the project's read time-out.
void QueueCommandRequest(TUserDataMessenger& messenger, const TCSRProjectFile& project,
                         const std::string& request, const TSelectedObjects& objects);

// The command file name the open dialog proposes: the name part of the last file chosen.
class TCommandFileName {
  public:
    const std::string& Proposed() const { return FName; }
    void Remember(const std::filesystem::path& chosen) { FName = chosen.filename().string(); }

  private:
    std::string FName;
};

// The input line's answer to text that is not hexadecimal bytes.
inline constexpr std::string_view kWrongDataFormat = "Неправильный формат данных";

// Sends the bytes typed in the frame monitor's input line to the monitored object and shows
// them in the frame monitor. Returns what the input line shows afterwards.
std::string FrameTreeNodeDataUserSend(const std::string& text);

}  // namespace identsrv
