/*
 * Listens on the server's bindings, accepts connections and hands each one to the I/O thread that
 * serves it. Start runs one thread per reactor and opens the listeners; an accepted socket then
 * passes through Accept, NextToPartner and Admit, which registers the connection in the shared
 * core and posts its Begin. Stop undoes this in order: refuse admissions, close listeners, abort
 * connections, join threads. A binding's mutex guards its acceptor, retry timer and generation,
 * the core's mutex guards Running and the open connections; where both are held, the binding's is
 * taken first.
 */
#include "platform/TcpServer.h"

#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <asio/post.hpp>
#include <chrono>
#include <exception>
#include <utility>

namespace identsrv {

namespace {

// How long accepting pauses after it failed, for instance when no descriptors are left.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// For messages: an empty ip with port 8080 reads "*:8080".
std::string EndpointText(const std::string& ip, std::uint16_t port) {
    return (ip.empty() ? std::string("*") : ip) + ":" + std::to_string(port);
}

// Opens, binds and listens; the error says what failed.
std::unique_ptr<asio::ip::tcp::acceptor> OpenListener(asio::io_context& io, const std::string& ip,
                                                      std::uint16_t port, std::string& error) {
    std::error_code code;
    const asio::ip::address_v4 address =
        ip.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(ip, code);
    if (code) {
        error = "not an IPv4 address: \"" + ip + "\"";
        return nullptr;
    }
    const asio::ip::tcp::endpoint endpoint(address, port);
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
    acceptor->open(endpoint.protocol(), code);
    // Each step runs only while code is clear, so code keeps the first failure for the message
    // below. The option must be set before bind; it lets a restarted server take its port again
    // while old connections linger in TIME_WAIT.
    if (!code) acceptor->set_option(asio::socket_base::reuse_address(true), code);
    if (!code) acceptor->bind(endpoint, code);
    if (!code) acceptor->listen(asio::socket_base::max_listen_connections, code);
    if (code) {
        error = "cannot listen on " + EndpointText(ip, port) + ": " + code.message();
        return nullptr;
    }
    return acceptor;
}

// Closes a listening socket so that its port is free when this returns. A plain close may leave
// the last reference to the socket with an I/O thread that is reporting its readiness at that
// moment, and the port stays bound until that thread gets back from the reactor; taking the socket
// out of the reactor first waits for any such report to end.
void CloseCompletely(asio::ip::tcp::acceptor& acceptor) {
    std::error_code code;
    const int descriptor = acceptor.release(code);
    // After a successful release the descriptor belongs to this function, which must close it;
    // after a failed one the acceptor still owns it.
    if (code)
        acceptor.close(code);
    else
        ::close(descriptor);
}

// The cores this process may run on (its affinity), which may be fewer than the machine has.
unsigned UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    // hardware_concurrency may return 0 when the count is unknown, but at least one reactor is
    // needed.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::uint16_t TTcpBinding::Port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

bool TTcpBinding::Listening() const {
    std::lock_guard lock(mutex_);
    return acceptor_ != nullptr;
}

std::string TTcpBinding::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// With threads 0 there is one reactor, and so one I/O thread, for each usable core.
TTcpServer::TTcpServer(TTcpHandlers handlers, TTcpLimits limits, unsigned threads)
    : core_(std::make_shared<TTcpServerCore>(std::move(handlers), limits,
                                             threads ? threads : UsableCores())),
      threadCount_(static_cast<unsigned>(core_->Reactors.size())) {}

TTcpServer::~TTcpServer() {
    Stop();
}

// A non-empty work_ marks the server as started, so a second call returns true without trying
// failed listeners again. False means that some binding could not listen; the server runs
// nevertheless, and StartListening can retry that binding.
bool TTcpServer::Start() {
    std::lock_guard run(runMutex_);
    if (!work_.empty()) return true;
    {
        std::lock_guard lock(core_->Mutex);
        core_->Running = true;
    }
    for (const auto& reactor : core_->Reactors) {
        // The work guard keeps run() from returning while the reactor has nothing to do; Stop
        // drops it to let the thread end.
        work_.emplace_back(reactor->get_executor());
        threads_.emplace_back([core = core_, &io = *reactor, &live = liveThreads_] {
            struct TLive {
                std::atomic<unsigned>& Count;
                explicit TLive(std::atomic<unsigned>& count) : Count(count) { ++Count; }
                ~TLive() { --Count; }
            } const counted(live);
            // An exception that escapes a callback leaves run() but not the thread: it is reported
            // and the reactor is entered again. A normal return means that no work is left.
            for (;;) {
                try {
                    io.run();
                    return;
                } catch (const std::exception& e) {
                    core->Report(nullptr, e.what());
                }
            }
        });
    }
    bool all = true;
    // StartListening stands before && so that it is called even after a failure: if the second of
    // three bindings fails, the third is still opened and the result is false.
    for (const auto& binding : Bindings()) all = StartListening(binding) && all;
    return all;
}

// Joins the I/O threads, so it must be called from some other thread. Does nothing unless the
// server was started.
void TTcpServer::Stop() {
    std::lock_guard run(runMutex_);
    if (work_.empty()) return;
    std::vector<TTcpConnectionPtr> open;
    {
        std::lock_guard lock(core_->Mutex);
        // Admit checks Running under this same mutex, so a connection is either in the copy taken
        // here and gets aborted, or is refused.
        core_->Running = false;
        open.assign(core_->Connections.begin(), core_->Connections.end());
    }
    for (const auto& binding : Bindings()) {
        std::lock_guard lock(binding->mutex_);
        CloseListener(*binding);
    }
    for (const auto& connection : open) connection->Abort("the server stopped");
    open.clear();
    work_.clear();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    // A reactor that ran out of work stays stopped, and run() would return at once after the next
    // Start without this.
    for (const auto& reactor : core_->Reactors) reactor->restart();
}

bool TTcpServer::Running() const {
    std::lock_guard lock(core_->Mutex);
    return core_->Running;
}

std::shared_ptr<TTcpBinding> TTcpServer::AddBinding(const std::string& ip, std::uint16_t port) {
    auto binding = std::make_shared<TTcpBinding>(ip, port);
    std::lock_guard lock(bindingsMutex_);
    bindings_.push_back(binding);
    return binding;
}

// Returns false for a binding that is not in the list, including one removed before. Connections
// already accepted on it stay open.
bool TTcpServer::RemoveBinding(const std::shared_ptr<TTcpBinding>& binding) {
    if (!binding) return false;
    {
        std::lock_guard lock(bindingsMutex_);
        if (std::erase(bindings_, binding) == 0) return false;
    }
    Forget(*binding);
    return true;
}

void TTcpServer::RemoveAllBindings() {
    std::vector<std::shared_ptr<TTcpBinding>> removed;
    {
        std::lock_guard lock(bindingsMutex_);
        removed.swap(bindings_);
    }
    for (const auto& binding : removed) Forget(*binding);
}

void TTcpServer::Forget(TTcpBinding& binding) {
    std::lock_guard lock(binding.mutex_);
    // Start works on a copy of the list and may still reach this binding; the flag makes
    // StartListening refuse it.
    binding.removed_ = true;
    CloseListener(binding);
}

std::vector<std::shared_ptr<TTcpBinding>> TTcpServer::Bindings() const {
    std::lock_guard lock(bindingsMutex_);
    return bindings_;
}

// Returns true at once if the binding already listens. The binding's mutex is held throughout, so
// a concurrent Stop either closes the new acceptor after this or has already cleared Running.
bool TTcpServer::StartListening(const std::shared_ptr<TTcpBinding>& binding) {
    if (!binding) return false;
    std::lock_guard lock(binding->mutex_);
    if (binding->acceptor_) return true;
    if (binding->removed_) {
        binding->lastError_ = "the binding was removed";
        return false;
    }
    {
        std::lock_guard coreLock(core_->Mutex);
        if (!core_->Running) {
            binding->lastError_ = "the server is not running";
            return false;
        }
    }
    std::string error;
    auto acceptor = OpenListener(core_->Io(), binding->ip_, binding->port_, error);
    if (!acceptor) {
        binding->lastError_ = error;
        return false;
    }
    std::error_code code;
    const auto local = acceptor->local_endpoint(code);
    // With port 0 the system picks one; storing it makes Port() report the real number and a later
    // restart ask for the same one.
    if (!code) binding->port_ = local.port();
    binding->lastError_.clear();
    binding->acceptor_ = std::move(acceptor);
    Accept(core_, binding, ++binding->generation_);
    return true;
}

bool TTcpServer::StopListening(const std::shared_ptr<TTcpBinding>& binding) {
    if (!binding) return false;
    std::lock_guard lock(binding->mutex_);
    const bool was = binding->acceptor_ != nullptr;
    CloseListener(*binding);
    return was;
}

bool TTcpServer::Listening(const std::shared_ptr<TTcpBinding>& binding) const {
    return binding && binding->Listening();
}

// Tries it out by opening a real listener and closing it again, so the answer holds only for that
// moment. reason may be null and is written only on failure.
bool TTcpServer::PortAvailable(const std::string& ip, std::uint16_t port,
                               std::string* reason) const {
    std::string error;
    auto acceptor = OpenListener(core_->Io(), ip, port, error);
    if (!acceptor) {
        if (reason) *reason = error;
        return false;
    }
    CloseCompletely(*acceptor);
    return true;
}

std::vector<TTcpConnectionPtr> TTcpServer::Connections() const {
    std::lock_guard lock(core_->Mutex);
    return {core_->Connections.begin(), core_->Connections.end()};
}

// Waits for one connection; the callback arms the next wait itself. The caller holds the binding's
// mutex and has set acceptor_.
void TTcpServer::Accept(const std::shared_ptr<TTcpServerCore>& core,
                        const std::shared_ptr<TTcpBinding>& binding, std::uint64_t generation) {
    // The connection's socket belongs to the reactor of the I/O thread that is to serve it.
    binding->acceptor_->async_accept(core->NextReactor(), [core, binding, generation](
                                                              const std::error_code& error,
                                                              asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        {
            std::lock_guard lock(binding->mutex_);
            // A callback may already be queued when its listener closes. If that listener had
            // generation 5, closing makes it 6 and reopening 7, so the late callback with 5 leaves
            // the new acceptor alone and its socket is closed.
            if (generation != binding->generation_ || !binding->acceptor_) return;
            if (!error) {
                Accept(core, binding, generation);
            } else {
                // Accepting again at once would spin while the cause lasts, so the next try waits
                // for the timer. CloseListener cancels it by destroying it.
                binding->retry_ = std::make_unique<asio::steady_timer>(core->Io(), kAcceptRetry);
                binding->retry_->async_wait([core, binding, generation](const std::error_code& e) {
                    if (e) return;
                    std::lock_guard retryLock(binding->mutex_);
                    if (generation != binding->generation_ || !binding->acceptor_) return;
                    binding->retry_.reset();
                    Accept(core, binding, generation);
                });
            }
        }
        // Done after the lock is released, because Port() takes the same mutex.
        if (error) {
            core->Report(nullptr, "accepting on " + EndpointText(binding->ip_, binding->Port()) +
                                      ": " + error.message());
            return;
        }
        Admit(core, binding, std::move(socket));
    });
}

// Returns the socket on the partner's reactor, or unchanged when there is no partner, it is
// already there or it cannot be detached. A closed socket comes back if the partner's reactor
// would not take it.
asio::ip::tcp::socket TTcpServer::NextToPartner(const TTcpServerCore& core,
                                                const std::shared_ptr<TTcpBinding>& binding,
                                                asio::ip::tcp::socket socket) {
    if (!core.Handlers.PartnerOf) return socket;
    TTcpConnectionPtr partner;
    try {
        partner = core.Handlers.PartnerOf(binding);
    } catch (const std::exception& e) {
        core.Report(nullptr, std::string("finding the partner of a connection: ") + e.what());
    }
    if (!partner) return socket;
    asio::io_context& reactor = partner->executor_.context();
    if (&ReactorOf(socket) == &reactor) return socket;
    std::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) return socket;
    // An asio socket is tied to its reactor for life, so the descriptor is detached here and given
    // to a new socket. In between, this function owns it.
    const auto handle = socket.release(error);
    if (error) return socket;
    asio::ip::tcp::socket moved(reactor);
    moved.assign(protocol, handle, error);
    if (error) {
        // Not admitted: the client sees its connection closed.
        ::close(handle);
        core.Report(nullptr, "moving a connection to its partner's thread: " + error.message());
    }
    return moved;
}

void TTcpServer::Admit(const std::shared_ptr<TTcpServerCore>& core,
                       const std::shared_ptr<TTcpBinding>& binding, asio::ip::tcp::socket socket) {
    // Runs before the core's mutex is taken, so PartnerOf may call server methods that lock it,
    // such as Connections().
    socket = NextToPartner(*core, binding, std::move(socket));
    if (!socket.is_open()) return;
    std::lock_guard lock(core->Mutex);
    if (!core->Running) return;
    auto connection =
        std::make_shared<TTcpConnection>(core, binding, std::move(socket), core->NextId++);
    // Inserted under the lock that checked Running, so Stop cannot miss it. Begin is posted
    // because this thread may not be the connection's own.
    core->Connections.insert(connection);
    asio::post(connection->executor_, [connection] { connection->Begin(); });
}

// The caller holds the binding's mutex. Raising the generation first invalidates callbacks already
// queued; calling it on a binding that does not listen is harmless.
void TTcpServer::CloseListener(TTcpBinding& binding) {
    ++binding.generation_;
    binding.retry_.reset();
    if (!binding.acceptor_) return;
    CloseCompletely(*binding.acceptor_);
    binding.acceptor_.reset();
}

}  // namespace identsrv
