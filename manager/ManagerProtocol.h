// The manager protocol: the line-oriented text service of the manager port. On the main thread,
// inside the monitor ring, it keeps one row per manager connection on the console's manager page,
// answers each received chunk as one command (list objects with their state, queue calls, start
// and stop internal listening, close connections) and sends the replies through the request
// messenger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace identsrv {

class TCSRProjectFile;
class TMonitorRing;
class TStringItem;
class TUserDataMessenger;
struct TConsoleModel;
struct TManagerWords;
struct TSelectedObject;

class TManagerProtocol {
  public:
    static constexpr std::string_view kGreeting = "204 Kestrelix ready";
    static constexpr std::string_view kVersion = "VERSION=20.04.06.05";
    static constexpr std::string_view kCommandError = "400 Error in command line";
    // A reply that would grow beyond this is refused with the command error: the connection
    // could never take it.
    static constexpr size_t kMaxReplySize = 64 << 20;

    TManagerProtocol(TConsoleModel& model, TCSRProjectFile& project, TUserDataMessenger& messenger);

    // Serves the ring's manager entries: opened, command received, closed.
    void Install(TMonitorRing& ring);

    // A manager connection opened: its row, the log line and the greeting.
    void Opened(const TStringItem& item);
    // A chunk arrived on a manager connection: one command, answered at once.
    void CommandReceived(const TStringItem& item);
    // A manager connection closed: its row goes, and what was queued for it.
    void Closed(const TStringItem& item);

    // The number of the last manager connection's row; never reset.
    int32_t ManagerSocketIndex() const { return FManagerSocketIndex; }

  private:
    class TReply;

    // A command of two or more words.
    void Execute(const TManagerWords& words, TReply& reply);
    void Call(const TSelectedObject& selected, TReply& reply);
    // Seconds a call may wait in the queue, by the queue's length.
    int WaitingSeconds() const;

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TUserDataMessenger& FMessenger;
    int32_t FManagerSocketIndex = 0;
};

}  // namespace identsrv
