/*
 * Carries out operator commands against a controller, a set of selected objects or the object
 * being monitored. Server control calls the controller and reports through the event log and list
 * refreshes, with mode changes arriving by a callback installed beforehand. Command file text
 * passes through three steps: it is read into lines, encoded as one request packet, and queued
 * once per selected object on its external stream. Frame monitor input skips the packet and the
 * queue and is written straight to the object's external stream.
 */
#include "server/ServerOperations.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "platform/HexText.h"
#include "platform/SafeFile.h"
#include "platform/TextForms.h"
#include "project/ProjectContainer.h"
#include "project/ProjectFile.h"
#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// A request packet numbers its items with one byte.
constexpr size_t kMaxRequestItems = 256;

// The bytes of one command file line with their checksum; empty for a line without bytes.
std::string CommandLineItem(std::string line) {
    // Tabs go first because the view taken next points into this string, and erasing afterwards
    // would shift the characters under it. A tab therefore separates nothing: "01<tab>03" is read
    // as "0103".
    std::erase(line, '\t');
    std::string_view command = TrimBlanks(line);
    // Without a ";" find gives npos and substr keeps the whole line. A line that starts with ";"
    // leaves an empty command.
    command = command.substr(0, command.find(';'));
    return AppendCheckSum(ReadHexText(command), ctsCrc16Modbus);
}

}  // namespace

void StartServer(TCustomThreadService* controller) {
    if (controller) controller->Start();
    TTreeNodeDataList::Refresh();
}

void StopServer(TCustomThreadService* controller) {
    if (controller && (controller->Mode() == smStart || controller->Mode() == smRun))
        controller->Stop();
    // Posted even when there was nothing to stop.
    TTreeNodeDataList::Refresh();
}

std::string_view ServerModeText(TThreadServiceMode mode) {
    switch (mode) {
        case smStart:
            return "Инициализация TCP сервера. Процедура может быть длительной, ждите.";
        case smRun:
            // The "c" of "cервер" is a Latin letter, as the operators have always seen it.
            return "TCP cервер работает.";
        case smStop:
            return "TCP сервер останавливается. Процедура может быть длительной, ждите.";
        case smIdle:
            return "TCP сервер остановлен.";
    }
    // Reached only by a value outside the four modes. The returned views point at string literals,
    // so callers may keep them.
    return {};
}

void SetServerModeMessages(TCustomThreadService& controller,
                           std::function<void(TThreadServiceMode)> afterwards) {
    // The handler holds the controller by reference, so it must not run after the controller is
    // gone.
    controller.SetOnChangeMode([&controller, afterwards = std::move(afterwards)] {
        // Read once, so the notice and the afterwards callback agree on the mode even if it
        // changes meanwhile.
        const TThreadServiceMode mode = controller.Mode();
        AddToLogBox(ServerModeText(mode), lbNotice);
        TTreeNodeDataList::Refresh();
        if (afterwards) afterwards(mode);
    });
}

bool ServerPortTest(TServerController* controller, const std::function<void()>& onWait) {
    AddToLogBox("Запускается процедура тестирования сервера идентификации", lbInfo);
    if (!controller) return false;
    const bool passed = controller->Test(onWait);
    AddToLogBox(FormatText("Процедура тестирования сервера идентификации закончена %s",
                           passed ? "успешно" : " с ошибками"),
                lbInfo);
    return passed;
}

void CloseConnections(TCloseCommand command, const TSelectedObjects& objects) {
    for (const auto& object : objects) {
        if (!object) continue;
        switch (command) {
            case TCloseCommand::CloseIntern:
                if (object->Intern().TypeIOStream() != tioNoObject)
                    object->Intern().Close(scServerOperatorInitServer);
                break;
            case TCloseCommand::CloseByServer:
                if (object->Extern().TypeIOStream() != tioNoObject)
                    object->Extern().Close(scServerOperatorInitServer);
                break;
            case TCloseCommand::CloseByClient:
                // Stricter than the server's close: only a stream of type tioTIdContext qualifies,
                // while CloseByServer takes any attached type. The status passed to Close also
                // differs.
                if (object->Extern().TypeIOStream() == tioTIdContext)
                    object->Extern().Close(scServerOperatorInitClient);
                break;
        }
    }
}

void SetInternPortsListened(const TSelectedObjects& objects, bool listened) {
    for (const auto& object : objects) {
        if (!object) continue;
        try {
            object->SetInternPortListened(listened);
        } catch (const std::exception& e) {
            AddToLogBox(e.what(), lbError, object);
        }
    }
    TTreeNodeDataList::Refresh();
}

std::optional<std::string> CommandFileRequest(const std::vector<std::string>& lines) {
    TPacketString packet;
    // Counts from 1 so that an error names the line as an editor shows it; skipped lines still
    // advance the number.
    for (size_t number = 1; number <= lines.size(); ++number) {
        std::string item = CommandLineItem(lines[number - 1]);
        if (item.empty()) continue;
        // The item already carries its checksum, so the command itself must be shorter than the
        // limit by the checksum's length.
        if (item.size() > TPacketString::kMaxItemSize) {
            throw std::runtime_error(
                FormatText("Строка %zu: команда с контрольной суммой длиннее %zu байт", number,
                           TPacketString::kMaxItemSize));
        }
        // Tested before adding, so 256 commands fit and the 257th throws. Blank and comment lines
        // were skipped above and do not count.
        if (packet.Items().size() == kMaxRequestItems)
            throw std::runtime_error(FormatText("В файле больше %zu команд", kMaxRequestItems));
        packet.Items().push_back(std::move(item));
    }
    if (packet.Items().empty()) return std::nullopt;
    return packet.EncodeRequest();
}

std::vector<std::string> ReadCommandFile(const std::filesystem::path& file) {
    return SplitTextLines(DecodeFileText(ReadWholeFile(file)));
}

void QueueCommandRequest(TUserDataMessenger& messenger, const TCSRProjectFile& project,
                         const std::string& request, const TSelectedObjects& objects) {
    for (const auto& object : objects) {
        if (!object) continue;
        messenger.AddInQueue(request, uidMessage, TReplyForm::Packet, project.ServerReadTimeOut,
                             ObjectStream(object, object->Extern()));
    }
}

std::string FrameTreeNodeDataUserSend(const std::string& text) {
    const bool hexadecimal = std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
               (c >= 'a' && c <= 'f');
    });
    // Empty text passes the test, since all_of is true for an empty range, and is returned
    // unchanged below. A tab or any other separator than a space is refused.
    if (!hexadecimal) return std::string(kWrongDataFormat);
    const auto object = MonitoredObject();
    if (!object || text.empty()) return text;
    // The bytes go out as typed; unlike command file lines, no checksum is appended here.
    object->Extern().Write(ReadHexText(text));
    // Asked again after the write, because the operator may have switched the monitor to another
    // object since it was looked up.
    if (IsMonitored(object.get())) AddToLogBox(text, lbFrameToObject, object);
    return text;
}

}  // namespace identsrv
