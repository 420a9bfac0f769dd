// The manager protocol: the line-oriented text service of the manager port. On the main thread,
// inside the monitor ring, it keeps one row per manager connection on the console's manager page,
// answers each received chunk as one command (list objects with their state, queue calls, start
// and stop internal listening, close connections) and sends the replies through the request
// messenger. A long reply is made in slices, each as the connection has sent the one before, so
// that it costs bounded memory and never holds the main thread for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace identsrv {

class TCSRProjectFile;
class TMonitorRing;
class TStringItem;
class TTcpConnection;
class TUserDataMessenger;
using TTcpConnectionPtr = std::shared_ptr<TTcpConnection>;
struct TConsoleModel;
struct TSelectedObject;

class TManagerProtocol {
  public:
    static constexpr std::string_view kGreeting = "204 Kestrelix ready";
    static constexpr std::string_view kVersion = "VERSION=20.04.06.05";
    static constexpr std::string_view kCommandError = "400 Error in command line";
    // A slice of a reply ends once its lines reach this many bytes or it has walked this many
    // selector values and objects (values that select nothing cost time too): a few milliseconds
    // of the main thread.
    static constexpr size_t kSliceBytes = 128 << 10;
    static constexpr size_t kSliceSteps = 16 << 10;

    TManagerProtocol(TConsoleModel& model, TCSRProjectFile& project, TUserDataMessenger& messenger);

    // Serves the ring's manager entries: opened, command received, closed.
    void Install(TMonitorRing& ring);

    // A manager connection opened: its row, the log line and the greeting.
    void Opened(const TStringItem& item);
    // A chunk arrived on a manager connection: one command. Its reply is made at once, or its
    // first slice, the next slices following as the connection takes them (an entry with empty
    // text, which no connection sends, asks for the next one). The connection is not read until
    // the reply is complete.
    void CommandReceived(const TStringItem& item);
    // A manager connection closed: its row goes, and what was queued or being made for it.
    void Closed(const TStringItem& item);

    // The number of the last manager connection's row; never reset.
    int32_t ManagerSocketIndex() const { return FManagerSocketIndex; }

  private:
    class TReply;
    using TReplyPtr = std::shared_ptr<TReply>;

    // Answers one command; the reply if it is still being made.
    TReplyPtr Handle(const TTcpConnectionPtr& connection, std::string_view chunk);
    // The next slice of a reply once the connection has taken the one before.
    void Continue(const TReplyPtr& reply);
    // Makes one slice; true once the reply is complete.
    bool Slice(TReply& reply);
    // The reply is complete: commands that came meanwhile follow, then reading resumes.
    void Finish(const TReplyPtr& reply);
    // The command's effect on one selected object, and its lines.
    void Apply(TReply& reply, const TSelectedObject& selected);
    void Call(const TSelectedObject& selected, TReply& reply);
    // Seconds a call may wait in the queue, by the queue's length.
    int WaitingSeconds() const;

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TUserDataMessenger& FMessenger;
    int32_t FManagerSocketIndex = 0;
    // The replies being made, by connection.
    std::unordered_map<const TTcpConnection*, TReplyPtr> FReplies;
};

}  // namespace identsrv
