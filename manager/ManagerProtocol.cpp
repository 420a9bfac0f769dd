#include "manager/ManagerProtocol.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/model/ConsoleModel.h"
#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "manager/ManagerCommand.h"
#include "manager/ManagerItem.h"
#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "platform/TcpConnection.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

constexpr std::string_view kEndLine = ".";
constexpr std::string_view kReplyEnd = "\r\n.\r\n";
// A reply goes on at the earliest this long after its last slice.
constexpr uint32_t kWakeDelayMs = 1;
constexpr const char* kQueued = "202 %s%d%s in qeueu. Max time of waiting=%d seconds";
constexpr const char* kListenStarted =
    "202 The listening of internal connection %s%d%s will be started";
constexpr const char* kListenStopped =
    "202 The listening of internal connection %s%d%s will be stoped";
constexpr const char* kInternalClosed = "202 The internal connection %s%d%s will be closed";
constexpr const char* kExternalClosed = "202 The external connection %s%d%s will be closed";

// The network connection of an entry; null when the entry has none or it has ended.
TTcpConnectionPtr LiveConnection(const TStringItem& item) {
    // The entry may be handled after the connection has ended, hence the test of Connected as well
    // as of null.
    auto connection = item.Subject<TTcpConnection>();
    return connection && connection->Connected() ? connection : nullptr;
}

std::string Notice(const char* format, const TSelectedObject& selected) {
    return FormatText(format, selected.LabelPrefix, selected.LabelNumber, selected.LabelSuffix);
}

// Asks the ring to continue the reply of a connection.
void PostWake(const TTcpConnectionPtr& connection, uint32_t delayMs) {
    AddToLogBoxDelayed("", lbManagerCommand, delayMs, connection);
}

bool HasAttached(const TIOStream& stream) {
    return stream.TypeIOStream() != tioNoObject;
}

}  // namespace

// The reply to one command: what the command asks, how far its walk over the selected objects
// has come, and the lines that collect in a buffer until they go out as one plain message: when
// the "." line is added or a slice ends. Each line shows in the traffic text while the
// connection's row is selected.
class TManagerProtocol::TReply {
  public:
    TReply(TUserDataMessenger& messenger, TTcpConnectionPtr connection)
        : FMessenger(messenger), FConnection(std::move(connection)) {}

    const TTcpConnectionPtr& Connection() const { return FConnection; }

    void Add(std::string_view line) {
        FBuffer.append(line).append("\r\n");
        if (Traffic) Traffic->AppendText("SERVER:\t" + std::string(line));
        if (line == kEndLine || FBuffer.ends_with(kReplyEnd)) Flush();
    }
    void Clear() { FBuffer.clear(); }
    // Asks the ring to continue this reply after a pause in which the ring's run may end and
    // the messenger write what was sent.
    void Wake() {
        WakePending = true;
        PostWake(FConnection, kWakeDelayMs);
    }
    size_t Size() const { return FBuffer.size(); }
    // Sends what has collected.
    void Flush() {
        if (FBuffer.empty()) return;
        // Replies go out in the single-byte code page of the manager programs.
        InFlight = FMessenger.AddInQueue(Utf8ToCp1251(FBuffer), uidMessage, TReplyForm::Text, 0,
                                         FConnection);
        FBuffer.clear();
    }

    // The traffic text while the connection's row is selected.
    TManagerPanel* Traffic = nullptr;
    // The command and its option.
    std::string Command;
    std::string Option;
    // ECLOSE: by the server with no option or SERVER, through the communicator with exactly
    // CLIENT; any other option closes nothing.
    std::optional<TStatusContext> ExternalClose;
    std::optional<TManagerSelector> Selector;
    TSelectorCursor Cursor;
    // Commands that arrived while this reply was being made; they follow it.
    std::deque<std::string> Waiting;
    // The last message sent, while the messenger still holds it.
    std::weak_ptr<TUserDataUnit> InFlight;
    // An entry that continues this reply is on its way.
    bool WakePending = false;
    // The connection has sent what it held below its low-water mark since the last slice.
    std::atomic<bool> Drained{false};

  private:
    TUserDataMessenger& FMessenger;
    const TTcpConnectionPtr FConnection;
    std::string FBuffer;
};

TManagerProtocol::TManagerProtocol(TConsoleModel& model, TCSRProjectFile& project,
                                   TUserDataMessenger& messenger)
    : FModel(model), FProject(project), FMessenger(messenger) {}

void TManagerProtocol::Install(TMonitorRing& ring) {
    // The handlers capture this, so the protocol must exist for as long as the ring can call them.
    ring.SetHandler(lbManagerOpened, [this](const TStringItem& item) { Opened(item); });
    ring.SetHandler(lbManagerCommand, [this](const TStringItem& item) { CommandReceived(item); });
    ring.SetHandler(lbManagerClosed, [this](const TStringItem& item) { Closed(item); });
}

void TManagerProtocol::Opened(const TStringItem& item) {
    const TTcpConnectionPtr connection = LiveConnection(item);
    if (!connection) return;
    TManagerPanel& panel = FModel.ManagerPanel;
    // Counts up only, so a caption is not reused after its connection closes.
    ++FManagerSocketIndex;
    const std::string caption = "SOCKET #" + std::to_string(FManagerSocketIndex);
    panel.AddRow(caption, connection);
    try {
        AddToLogBox(" Подключение по порту диспетчерской службы " + caption, lbInfo);
        FMessenger.AddInQueue(std::string(kGreeting), uidMessage, TReplyForm::Text, 0, connection);
    } catch (...) {
        // Takes back the row added above if logging or queuing the greeting fails, then passes the
        // error on. The row is looked up by connection, not by a remembered position.
        const ptrdiff_t row = panel.IndexOf(connection);
        if (row >= 0) panel.DeleteRow(static_cast<size_t>(row));
        throw;
    }
}

void TManagerProtocol::CommandReceived(const TStringItem& item) {
    const TTcpConnectionPtr connection = LiveConnection(item);
    if (!connection) return;
    if (const auto found = FReplies.find(connection.get()); found != FReplies.end()) {
        const TReplyPtr reply = found->second;
        if (item.Text().empty())
            reply->WakePending = false;
        else
            reply->Waiting.emplace_back(item.Text());
        Continue(reply);
        return;
    }
    // An empty entry continues a reply; this one's reply has gone with its connection.
    if (item.Text().empty()) return;
    // The connection is not read while its command waits here: the next one may come once the
    // reply is complete.
    bool pending = false;
    const struct TResumeReading {
        TTcpConnection& Connection;
        const bool& Pending;
        ~TResumeReading() {
            if (!Pending) Connection.ResumeReading();
        }
    } resume{*connection, pending};
    pending = Handle(connection, item.Text()) != nullptr;
}

TManagerProtocol::TReplyPtr TManagerProtocol::Handle(const TTcpConnectionPtr& connection,
                                                     std::string_view chunk) {
    TManagerPanel& panel = FModel.ManagerPanel;
    const ptrdiff_t row = panel.IndexOf(connection);
    const bool selected = row >= 0 && row == panel.Selected();
    if (selected) {
        panel.SetCap(FProject.MaxFrameCount);
        panel.AppendText("CLIENT:\t" + Cp1251ToUtf8(chunk));
    }
    const TManagerWords words = TManagerWords::Split(chunk);
    if (words.Count == 0) return nullptr;
    const auto reply = std::make_shared<TReply>(FMessenger, connection);
    reply->Traffic = selected ? &panel : nullptr;
    if (words.Count == 1) {
        if (words.Word(0) != "GETVERSION") return nullptr;
        reply->Add("200 Ok");
        reply->Add(kVersion);
        reply->Add(kEndLine);
        return nullptr;
    }
    try {
        reply->Selector.emplace(words.Word(1));
    } catch (const std::exception&) {
        reply->Add(kCommandError);
        reply->Add(kEndLine);
        return nullptr;
    }
    reply->Add("200 Ok");
    reply->Command = words.Word(0);
    reply->Option = words.Word(2);
    if (words.Count < 3 || reply->Option == "SERVER")
        reply->ExternalClose = scManagerInit;
    else if (words.Count == 3 && reply->Option == "CLIENT")
        reply->ExternalClose = scManagerOperatorInitClient;
    if (Slice(*reply)) return nullptr;
    FReplies.emplace(connection.get(), reply);
    Continue(reply);
    return reply;
}

void TManagerProtocol::Continue(const TReplyPtr& reply) {
    if (reply->WakePending) return;
    const TTcpConnectionPtr& connection = reply->Connection();
    if (!reply->InFlight.expired()) {
        // The messenger has not written the last slice yet.
        reply->Wake();
        return;
    }
    if (!reply->Drained.exchange(false)) {
        reply->WakePending = true;
        connection->OnDrained([weak = std::weak_ptr<TReply>(reply)] {
            if (const auto drained = weak.lock()) {
                drained->Drained = true;
                PostWake(drained->Connection(), 0);
            }
        });
        return;
    }
    const ptrdiff_t row = FModel.ManagerPanel.IndexOf(connection);
    reply->Traffic =
        row >= 0 && row == FModel.ManagerPanel.Selected() ? &FModel.ManagerPanel : nullptr;
    if (Slice(*reply))
        Finish(reply);
    else
        reply->Wake();
}

bool TManagerProtocol::Slice(TReply& reply) {
    size_t steps = 0;
    const auto more = [&] { return reply.Size() < kSliceBytes && steps++ < kSliceSteps; };
    try {
        if (!reply.Selector->Walk(reply.Cursor, more, [&](const TSelectedObject& selected) {
                Apply(reply, selected);
            })) {
            reply.Flush();
            return false;
        }
        reply.Add(kEndLine);
    } catch (const std::exception&) {
        // Lines of slices sent before cannot be taken back; the rest of the reply is the error.
        reply.Clear();
        reply.Add(kCommandError);
        reply.Add(kEndLine);
    }
    return true;
}

void TManagerProtocol::Finish(const TReplyPtr& reply) {
    const TTcpConnectionPtr connection = reply->Connection();
    std::deque<std::string> waiting = std::move(reply->Waiting);
    FReplies.erase(connection.get());
    while (!waiting.empty()) {
        const std::string chunk = std::move(waiting.front());
        waiting.pop_front();
        if (const TReplyPtr next = Handle(connection, chunk)) {
            next->Waiting = std::move(waiting);
            return;
        }
    }
    connection->ResumeReading();
}

void TManagerProtocol::Apply(TReply& reply, const TSelectedObject& selected) {
    TTreeNodeData& object = *selected.Object;
    const std::string& command = reply.Command;
    if (command == "GETITEM") {
        for (const std::string& line : ManagerItemBlock(object, selected.Position)) reply.Add(line);
    } else if (command == "CALL") {
        Call(selected, reply);
    } else if (command == "ILISTEN") {
        if (reply.Option == "START") {
            object.SetInternPortListened(true);
            reply.Add(Notice(kListenStarted, selected));
        } else if (reply.Option == "STOP") {
            object.SetInternPortListened(false);
            reply.Add(Notice(kListenStopped, selected));
        }
    } else if (command == "ICLOSE") {
        if (HasAttached(object.Intern())) {
            object.Intern().Close(scManagerInit);
            reply.Add(Notice(kInternalClosed, selected));
        }
    } else if (command == "ECLOSE") {
        if (reply.ExternalClose && HasAttached(object.Extern())) {
            object.Extern().Close(*reply.ExternalClose);
            reply.Add(Notice(kExternalClosed, selected));
        }
    }
}

void TManagerProtocol::Call(const TSelectedObject& selected, TReply& reply) {
    const auto queue = ViewList(vsMarkPhoneBook);
    // The exception ends the whole command, not just this object: CommandReceived answers with the
    // error reply.
    if (!queue) throw std::runtime_error("no call queue");
    TTreeNodeData& object = *selected.Object;
    // The queue takes only objects with a call mode, and clears their failed mark.
    queue->Add(selected.Object);
    // Membership is tested after Add to learn whether the object was taken. One that was refused
    // is marked as failed and gets no line in the reply.
    if (!queue->Contains(&object)) {
        object.PhoneBook().SetCallFailed(true);
        return;
    }
    // An external connection still attached is closed once the object is queued; a refused object
    // keeps its connection.
    if (HasAttached(object.Extern())) object.Extern().Close(scServerInit);
    // The waiting time is worked out after Add, so it counts this object too.
    reply.Add(FormatText(kQueued, selected.LabelPrefix, selected.LabelNumber, selected.LabelSuffix,
                         WaitingSeconds()));
}

int TManagerProtocol::WaitingSeconds() const {
    // Whole seconds per call, times the number of queued objects: a ModemWaitAnswer of 60000 gives
    // 64000 / 1000 = 64, and three queued objects give 192. The division drops fractions before
    // multiplying, and the 64-bit sum keeps the addition from overflowing.
    return static_cast<int>((static_cast<int64_t>(FProject.ModemWaitAnswer) + 4000) / 1000) *
           ViewCount(vsMarkPhoneBook);
}

void TManagerProtocol::Closed(const TStringItem& item) {
    const auto connection = item.Subject<TTcpConnection>();
    FReplies.erase(connection.get());
    TManagerPanel& panel = FModel.ManagerPanel;
    const ptrdiff_t row = panel.IndexOf(connection);
    if (row < 0) return;
    AddToLogBox(
        " Отключение порта диспетчерской службы " + panel.Row(static_cast<size_t>(row)).Caption,
        lbInfo);
    panel.DeleteRow(static_cast<size_t>(row));
    FMessenger.RemoveStream(connection.get());
    ClearFieldsData(connection.get());
}

}  // namespace identsrv
