// The TCP server of the relay: a pool of I/O threads with a reactor each, bindings that start and
// stop listening while it runs, and connections each served by one I/O thread (TcpConnection.h).
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpConnection.h"

namespace identsrv {

// A listening address of a server: an IPv4 address (empty: every interface) and a port.
class TTcpBinding {
  public:
    TTcpBinding(std::string ip, std::uint16_t port) : ip_(std::move(ip)), port_(port) {}

    const std::string& Ip() const { return ip_; }
    // The port given; for port 0, once it listened, the port the system chose (kept for
    // listening again later).
    std::uint16_t Port() const;
    bool Listening() const;
    // Why the last StartListening of this binding failed.
    std::string LastError() const;

  private:
    friend class TTcpServer;

    const std::string ip_;
    mutable std::mutex mutex_;
    std::uint16_t port_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    // Exists only while accepting waits after a failure (no descriptors left, say).
    std::unique_ptr<asio::steady_timer> retry_;
    std::uint64_t generation_ = 0;
    bool removed_ = false;
    std::string lastError_;
};

// Start and Stop come from one controlling thread at a time, never from a handler; everything
// else may be called from any thread while the server runs. Stop closes every listener and
// connection, runs each OnDisconnect once and returns when no handler runs any more; Start after
// Stop works again. Listening sockets reuse addresses, so a restart binds its ports at once.
class TTcpServer {
  public:
    // threads 0: one I/O thread per core the process may run on.
    explicit TTcpServer(TTcpHandlers handlers, TTcpLimits limits = {}, unsigned threads = 0);
    ~TTcpServer();
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    // Starts the I/O threads and listening on every binding. False when a binding could not
    // listen (its LastError says why); the server runs with the others.
    bool Start();
    void Stop();
    bool Running() const;

    // A new binding; it listens from the next Start or StartListening.
    std::shared_ptr<TTcpBinding> AddBinding(const std::string& ip, std::uint16_t port);
    // Stops its listening and forgets it; its connections stay. False when it was not there.
    bool RemoveBinding(const std::shared_ptr<TTcpBinding>& binding);
    // The same for every binding at once.
    void RemoveAllBindings();
    std::vector<std::shared_ptr<TTcpBinding>> Bindings() const;

    // Listens on the binding (true when it does already). False, with the binding's LastError,
    // when the server is not running, the binding was removed, or the address cannot be bound.
    bool StartListening(const std::shared_ptr<TTcpBinding>& binding);
    // Stops accepting on the binding; connections accepted through it stay open. True when it
    // was listening.
    bool StopListening(const std::shared_ptr<TTcpBinding>& binding);
    bool Listening(const std::shared_ptr<TTcpBinding>& binding) const;

    // Whether a listening socket could be bound to the address now: binds and closes at once.
    // reason, when given, receives why not.
    bool PortAvailable(const std::string& ip, std::uint16_t port,
                       std::string* reason = nullptr) const;

    std::vector<TTcpConnectionPtr> Connections() const;
    // The I/O threads that run now.
    unsigned LiveThreads() const { return liveThreads_.load(); }
    // The I/O threads the server runs while it is started.
    unsigned ThreadCount() const { return threadCount_; }

  private:
    static void Accept(const std::shared_ptr<TTcpServerCore>& core,
                       const std::shared_ptr<TTcpBinding>& binding, std::uint64_t generation);
    static void Admit(const std::shared_ptr<TTcpServerCore>& core,
                      const std::shared_ptr<TTcpBinding>& binding, asio::ip::tcp::socket socket);
    // The socket moved to the reactor of the connection it will relay with (PartnerOf), or as it
    // was when there is none or it is there already.
    static asio::ip::tcp::socket NextToPartner(const TTcpServerCore& core,
                                               const std::shared_ptr<TTcpBinding>& binding,
                                               asio::ip::tcp::socket socket);
    static void CloseListener(TTcpBinding& binding);
    // Marks a binding taken out of the collection and closes its listener.
    static void Forget(TTcpBinding& binding);

    const std::shared_ptr<TTcpServerCore> core_;
    const unsigned threadCount_;
    std::mutex runMutex_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::atomic<unsigned> liveThreads_{0};
    mutable std::mutex bindingsMutex_;
    std::vector<std::shared_ptr<TTcpBinding>> bindings_;
};

}  // namespace identsrv
