// Connection contexts: what the server knows of every accepted TCP connection (its kind, its
// object once known, its status with the event-log line each change writes), and the list of the
// live ones. A context is what an object stream attaches for a network connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/TcpConnection.h"
#include "registry/IOStream.h"
#include "server/ServerSettings.h"

namespace identsrv {

class TContextInfo;
class TTreeNodeData;
class TUserDataMessenger;

// The live contexts in the order of their numbers, and the numbering: a new server's
// connections count from 1. Every operation takes the list's lock.
class TContextList {
  public:
    // The number of the next connection.
    uint64_t NextSequence() { return ++FSequence; }
    void Add(const std::shared_ptr<TContextInfo>& context);
    void Remove(const TContextInfo* context);
    bool Contains(const TContextInfo* context) const;
    std::vector<std::shared_ptr<TContextInfo>> Snapshot() const;
    size_t Count() const;

  private:
    mutable std::mutex FLock;
    std::map<uint64_t, std::shared_ptr<TContextInfo>> FContexts;
    std::atomic<uint64_t> FSequence{0};
};

class TContextInfo : public TIOEndpoint, public std::enable_shared_from_this<TContextInfo> {
    struct TPrivate {
        explicit TPrivate() = default;
    };

  public:
    // A context for a new connection: numbered, its kind decided by the port it came in on,
    // added to list and kept as the connection's user data.
    static std::shared_ptr<TContextInfo> Create(const TTcpConnectionPtr& connection,
                                                std::shared_ptr<const TServerSettings> settings,
                                                TContextList& list, TUserDataMessenger& messenger);
    TContextInfo(TPrivate, const TTcpConnectionPtr& connection,
                 std::shared_ptr<const TServerSettings> settings, TContextList& list,
                 TUserDataMessenger& messenger);
    ~TContextInfo() override;

    // The context of a connection; null when it has none or it was destroyed.
    static std::shared_ptr<TContextInfo> GetContextInfo(const TTcpConnectionPtr& connection);

    // Removes the requests queued on it, the log box entries' references to it, and takes it
    // out of the list. Later calls do nothing.
    void Destroy();
    bool Destroyed() const { return FDestroyed.load(); }

    // The connection number, counted from 1 since program start.
    int32_t Index() const { return FIndex; }
    const TTcpConnectionPtr& Context() const { return FContext; }
    std::shared_ptr<TTreeNodeData> Owner() const;
    void SetOwner(const std::shared_ptr<TTreeNodeData>& owner);
    TStatusContext Status() const { return FStatus.load(); }
    // Stores a new status and writes its event-log line; the same status again does nothing.
    void SetStatus(TStatusContext value);
    // SetStatus only while the status is still from: a status another thread set meanwhile
    // stays (the server's close reason is not overwritten by the peer's close that crossed it).
    void ChangeStatus(TStatusContext from, TStatusContext to);
    TConnectionType ConnectionType() const { return FConnectionType; }
    bool Allowed() const { return FAllowed; }
    bool EthernetModem() const { return FEthernetModem; }
    bool ExceptedConnection() const { return FExceptedConnection; }
    const TServerSettings& Settings() const { return *FSettings; }

    // What an object stream does with its network connection.
    TTypeIOStream Kind() const override { return tioTIdContext; }
    bool Connected() override;
    bool InputBufferIsEmpty() override;
    bool Read(std::string& s) override;
    bool Write(std::string_view s) override;
    bool WriteOwned(std::string&& s) override;
    void Close(TStatusContext status, TIOStream& stream) override;
    std::optional<TStatusContext> ContextStatus() const override;
    uint16_t LocalPort() const override { return FContext->LocalPort(); }
    void Poke() override;
    void Throttle(const std::shared_ptr<TIOEndpoint>& source) override;
    void PauseInput(TDrainProgress progress) override;
    void ResumeInput() override;

    // The two items of the hang-up request: open the channel with password, end the connection.
    static std::vector<std::string> HangUpItems(std::string_view password);

  private:
    // The event-log line of a status and its entry type; no text when the status writes none.
    struct TStatusLine {
        std::string Text;
        int32_t Type = 0;
        bool WithContext = false;
    };
    TStatusLine BuildStatusLine(TStatusContext status) const;
    // An identification or a refusal, in the server's and the owner's counters.
    void Count(TStatusContext status) const;
    // The counters and the event-log line of a status just stored.
    void Report(TStatusContext status);

    friend class TContextList;

    // Orders the context list; unlike the number it never wraps.
    const uint64_t FSequence;
    const int32_t FIndex;
    const TTcpConnectionPtr FContext;
    const std::shared_ptr<const TServerSettings> FSettings;
    TContextList& FList;
    TUserDataMessenger& FMessenger;
    mutable std::mutex FOwnerLock;
    std::weak_ptr<TTreeNodeData> FOwner;
    std::atomic<TStatusContext> FStatus{scUndefine};
    TConnectionType FConnectionType = ctInternal;
    bool FAllowed = true;
    bool FEthernetModem = false;
    bool FExceptedConnection = false;
    std::atomic<bool> FDestroyed{false};
};

}  // namespace identsrv
