// Real server-side connections for tests that need connection objects but no server logic: a
// loopback listener that accepts what its own clients connect.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/TcpServer.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {

class TAcceptedConnections {
  public:
    TAcceptedConnections() {
        TTcpHandlers handlers;
        handlers.OnConnect = [this](const TTcpConnectionPtr& connection) {
            std::lock_guard lock(FLock);
            FAccepted.push_back(connection);
        };
        FServer = std::make_unique<TTcpServer>(handlers, TTcpLimits{}, 1);
        FPort = FreeFixedPort();
        FServer->AddBinding(kLoopback, FPort);
        FServer->Start();
    }
    ~TAcceptedConnections() { FServer->Stop(); }

    // Connects a client and returns the server's side of it; null when it was not accepted in
    // time.
    TTcpConnectionPtr Connect() {
        const size_t before = Count();
        FClients.push_back(std::make_unique<Client>(FPort));
        if (!WaitFor([&] { return Count() > before; })) return nullptr;
        std::lock_guard lock(FLock);
        return FAccepted.back();
    }

  private:
    size_t Count() {
        std::lock_guard lock(FLock);
        return FAccepted.size();
    }

    std::unique_ptr<TTcpServer> FServer;
    uint16_t FPort = 0;
    std::mutex FLock;
    std::vector<TTcpConnectionPtr> FAccepted;
    std::vector<std::unique_ptr<Client>> FClients;
};

}  // namespace identsrv::test
