// The server controller: owns the relay's TCP server, starts it on the project's ports and stops
// it from its own worker, and runs the connection handlers that link connections to their
// objects, relay bytes between an object's two streams and report each connection's end. The
// object records reach it through the link they declare (registry/ServerLink.h); connection
// statuses are in registry/ConnectionStatus.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/TcpServer.h"
#include "platform/ThreadService.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerSettings.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

class TCSRProjectFile;

// A listening binding of the server, as the object records hold it.
class TServerBinding {
  public:
    explicit TServerBinding(std::shared_ptr<TTcpBinding> tcp) : Tcp(std::move(tcp)) {}
    const std::shared_ptr<TTcpBinding> Tcp;
};

class TServerController : public TCustomThreadService, public TServerControllerLink {
  public:
    // The project is read on the thread that calls Start and Test, and the pool of ports for
    // unknown communicators is written back to it on the main thread.
    TServerController(TCSRProjectFile& project, TUserDataMessenger& messenger,
                      TContextList& contexts, TTcpLimits limits = {}, unsigned threads = 0);
    ~TServerController() override;

    // The longest chunk a manager connection may send as one command; a longer one closes it.
    static constexpr size_t kManagerCommandCap = 16 << 10;

    // Takes the project's settings, then starts (only from smIdle).
    void Start() override;

    // The peer addresses allowed on the manager port from the next start on (the settings
    // file's list); empty: every address.
    void SetManagerAllowedAddresses(std::vector<std::string> addresses);

    // The settings the server parameters change while the server runs, taken from the project
    // for the connections to come: the identification time-out, the excepted addresses and the
    // excepted ports. The ports, the interface and the connections there are stay as they are.
    void TakeRunningSettings();

    // Whether the configured ports could be opened now (the server is stopped): every object's
    // port, then the external ports; each busy or excluded one is posted. onWait runs between the
    // checks.
    bool Test(const std::function<void()>& onWait);

    // Adds a binding for port on the configured interface when the port is available.
    bool AddPort(uint16_t port);

    // The settings of the current run (empty ones while stopped).
    std::shared_ptr<const TServerSettings> Settings() const;
    TTcpServer& Server() { return FServer; }
    TUserDataMessenger& Messenger() { return FMessenger; }
    TContextList& Contexts() { return FContexts; }

    // The registry's view of the controller.
    TThreadServiceMode Mode() const override { return TCustomThreadService::Mode(); }
    bool ServerActive() const override;
    std::shared_ptr<TServerBinding> AddPort(TTreeNodeData& object) override;
    bool StartListeningSocket(TServerBinding& binding) override;
    bool StopListeningSocket(TServerBinding& binding) override;
    bool Listening(const TServerBinding& binding) const override;
    void DeleteBinding(TServerBinding& binding) override;

  protected:
    void DoStart() override;
    void DoStop() override;
    // The controller has nothing to do between starting and stopping: its worker sleeps until
    // Start, Stop or Terminate wakes it, instead of stepping every millisecond.
    void WaitNextStep() override;
    void WakeUp() override;

  private:
    // Under FBindingsLock: false when the port is excluded or a binding has it already.
    bool PortAvailable(uint16_t port) const;
    std::shared_ptr<TTcpBinding> AddBinding(uint16_t port);
    void FillUnknownPorts(TServerSettings& settings,
                          const std::optional<TFreePortSettings>& freePorts);
    void ClearBindings();
    void LinkInternal(const std::shared_ptr<TContextInfo>& context);
    void QueueIdentification(const std::shared_ptr<TContextInfo>& context);

    void OnConnect(const TTcpConnectionPtr& connection);
    // The communicator's connection of the object whose internal port the binding is.
    TTcpConnectionPtr PartnerOf(const std::shared_ptr<TTcpBinding>& binding);
    void OnData(const TTcpConnectionPtr& connection);
    // Hands a manager connection's chunk to the main thread as one command.
    void TakeManagerCommand(const TTcpConnectionPtr& connection);
    void OnDisconnect(const TTcpConnectionPtr& connection);
    void OnException(const TTcpConnectionPtr& connection, const std::string& message);

    TCSRProjectFile& FProject;
    TUserDataMessenger& FMessenger;
    TContextList& FContexts;
    TTcpServer FServer;
    std::atomic<bool> FActive{false};

    mutable std::mutex FSettingsLock;
    std::shared_ptr<const TServerSettings> FSettings;
    std::shared_ptr<TServerSettings> FPending;
    std::optional<TFreePortSettings> FPendingFreePorts;
    std::vector<std::string> FManagerAllowedAddresses;

    // Serializes testing a port and adding its binding, and attaching clients to internal
    // streams (one client per object).
    mutable std::mutex FBindingsLock;
    // The ports of the bindings in the collection, under FBindingsLock.
    std::unordered_set<uint16_t> FBoundPorts;
    std::mutex FInternAttachLock;

    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWoken = false;
};

}  // namespace identsrv
