/*
 * Serves the manager connections from entries of the monitor ring. Install binds three handlers:
 * Opened adds a panel row and queues the greeting, CommandReceived splits the chunk and lets
 * Execute apply the command to each selected object, and Closed removes the row and what is held
 * for the connection. Replies gather in a TReply and leave as one message at the end line. The
 * panel row links the handlers: it is found by connection, and its selection decides whether
 * traffic is shown.
 */
#include "manager/ManagerProtocol.h"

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

bool HasAttached(const TIOStream& stream) {
    return stream.TypeIOStream() != tioNoObject;
}

}  // namespace

// The reply to one command: its lines collect in a buffer that goes out as one plain message
// when its "." line is added; each line shows in the traffic text while the connection's row is
// selected.
class TManagerProtocol::TReply {
  public:
    // traffic is null when the connection's row is not selected; nothing is then shown, but the
    // reply is sent all the same.
    TReply(TUserDataMessenger& messenger, TTcpConnectionPtr connection, TManagerPanel* traffic)
        : FMessenger(messenger), FConnection(std::move(connection)), FTraffic(traffic) {}

    void Add(std::string_view line) {
        FBuffer.append(line).append("\r\n");
        if (FTraffic) FTraffic->AppendText("SERVER:\t" + std::string(line));
        // Checked before sending, so an overlong reply never leaves in part. The buffer stays full
        // after the throw, and a caller must call Clear before adding an error reply or the next
        // Add would throw again.
        if (FBuffer.size() > kMaxReplySize) throw std::length_error("manager reply too long");
        // The first test also catches an end line that stands alone in the buffer, where no line
        // break precedes it; the second catches an added text that itself ends in a line break and
        // a dot.
        if (line == kEndLine || FBuffer.ends_with(kReplyEnd)) Send();
    }
    void Clear() { FBuffer.clear(); }

  private:
    void Send() {
        // Replies go out in the single-byte code page of the manager programs.
        FMessenger.AddInQueue(Utf8ToCp1251(FBuffer), uidMessage, TReplyForm::Text, 0, FConnection);
        FBuffer.clear();
    }

    TUserDataMessenger& FMessenger;
    const TTcpConnectionPtr FConnection;
    TManagerPanel* const FTraffic;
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
    // The connection is not read while its command waits here: the next one may come now.
    const struct TResumeReading {
        TTcpConnection& Connection;
        // Runs on each return below and also when an exception leaves the handler, so reading
        // resumes whatever becomes of the command. Without it the connection would stay unread
        // after this command.
        ~TResumeReading() { Connection.ResumeReading(); }
    } resume{*connection};
    TManagerPanel& panel = FModel.ManagerPanel;
    const ptrdiff_t row = panel.IndexOf(connection);
    const bool selected = row >= 0 && row == panel.Selected();
    const std::string_view chunk = item.Text();
    if (selected) {
        // Set again for each command shown, so a change of MaxFrameCount takes effect with the
        // next one.
        panel.SetCap(FProject.MaxFrameCount);
        panel.AppendText("CLIENT:\t" + Cp1251ToUtf8(chunk));
    }
    const TManagerWords words = TManagerWords::Split(chunk);
    // A chunk of blanks gets no reply at all, and neither does a single word other than
    // GETVERSION.
    if (words.Count == 0) return;
    TReply reply(FMessenger, connection, selected ? &panel : nullptr);
    if (words.Count == 1) {
        if (words.Word(0) != "GETVERSION") return;
        reply.Add("200 Ok");
        reply.Add(kVersion);
        reply.Add(kEndLine);
        return;
    }
    try {
        Execute(words, reply);
    } catch (const std::exception&) {
        // Drops the 200 line and any notices gathered so far, so the manager sees the error alone.
        // Changes already made to objects earlier in the selection are not undone.
        reply.Clear();
        reply.Add(kCommandError);
        reply.Add(kEndLine);
    }
}

void TManagerProtocol::Execute(const TManagerWords& words, TReply& reply) {
    // Built first, so a malformed value list raises before anything is done. A selector of another
    // form selects nothing, and the reply is then just the 200 line and the end line.
    const TManagerSelector selector(words.Word(1));
    reply.Add("200 Ok");
    const std::string& command = words.Word(0);
    const std::string& option = words.Word(2);
    // ECLOSE: by the server with no option or SERVER, through the communicator with exactly
    // CLIENT; any other option closes nothing.
    std::optional<TStatusContext> externalClose;
    // SERVER is accepted whatever the number of words, CLIENT only as the last of three: "ECLOSE
    // IPORT=5001 CLIENT X" has four words and leaves externalClose empty.
    if (words.Count < 3 || option == "SERVER")
        externalClose = scManagerInit;
    else if (words.Count == 3 && option == "CLIENT")
        externalClose = scManagerOperatorInitClient;

    // The command word is compared anew for each object. An unknown command, or ILISTEN without
    // START or STOP, adds no line for it.
    selector.ForEach([&](const TSelectedObject& selected) {
        TTreeNodeData& object = *selected.Object;
        if (command == "GETITEM") {
            for (const std::string& line : ManagerItemBlock(object, selected.Position))
                reply.Add(line);
        } else if (command == "CALL") {
            Call(selected, reply);
        } else if (command == "ILISTEN") {
            if (option == "START") {
                object.SetInternPortListened(true);
                reply.Add(Notice(kListenStarted, selected));
            } else if (option == "STOP") {
                object.SetInternPortListened(false);
                reply.Add(Notice(kListenStopped, selected));
            }
        } else if (command == "ICLOSE") {
            // An object with nothing attached on that side is passed over without a notice, so the
            // number of notices can be smaller than the number of objects selected.
            if (HasAttached(object.Intern())) {
                object.Intern().Close(scManagerInit);
                reply.Add(Notice(kInternalClosed, selected));
            }
        } else if (command == "ECLOSE") {
            if (externalClose && HasAttached(object.Extern())) {
                object.Extern().Close(*externalClose);
                reply.Add(Notice(kExternalClosed, selected));
            }
        }
    });
    reply.Add(kEndLine);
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
    // LiveConnection would return null for a connection that has ended, so the subject is taken
    // directly; it is still needed to find the row.
    const auto connection = item.Subject<TTcpConnection>();
    TManagerPanel& panel = FModel.ManagerPanel;
    const ptrdiff_t row = panel.IndexOf(connection);
    // With no row there is nothing to undo, so a repeated close entry has no effect.
    if (row < 0) return;
    // The caption is read from the row, so this must come before DeleteRow.
    AddToLogBox(
        " Отключение порта диспетчерской службы " + panel.Row(static_cast<size_t>(row)).Caption,
        lbInfo);
    panel.DeleteRow(static_cast<size_t>(row));
    // Both calls identify the connection by its raw pointer; the local shared pointer keeps it
    // alive until they are done.
    FMessenger.RemoveStream(connection.get());
    ClearFieldsData(connection.get());
}

}  // namespace identsrv
