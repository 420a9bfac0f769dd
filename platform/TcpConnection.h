// One accepted TCP connection of a TTcpServer: an input buffer the reactor fills, an output queue
// with backpressure, and the handlers of the connection run one at a time on its I/O thread.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/StreamSocket.h"

namespace identsrv {

class TTcpBinding;
class TTcpConnection;
using TTcpConnectionPtr = std::shared_ptr<TTcpConnection>;

// The server's handlers. OnConnect, OnData and OnDisconnect of one connection run on that
// connection's I/O thread, never at the same time and in that order: OnConnect once, OnData any
// number of times, OnDisconnect once. OnException reports a handler that threw (the server then
// aborts that connection) and, with a null connection, a listener that failed to accept.
struct TTcpHandlers {
    std::function<void(const TTcpConnectionPtr&)> OnConnect;
    std::function<void(const TTcpConnectionPtr&)> OnData;
    std::function<void(const TTcpConnectionPtr&)> OnDisconnect;
    std::function<void(const TTcpConnectionPtr&, const std::string&)> OnException;
    // The open connection that one accepted on the binding will relay with, if it is known
    // already: the new connection is served on that one's I/O thread, so that the bytes between
    // them go from socket to socket without waking another thread. Called from an I/O thread.
    std::function<TTcpConnectionPtr(const std::shared_ptr<TTcpBinding>&)> PartnerOf;
};

// The reactor whose thread serves the socket.
asio::io_context& ReactorOf(asio::ip::tcp::socket& socket);

// Limits of every connection of a server.
struct TTcpLimits {
    // The input buffer holds at most this many bytes; while it is full the socket is not read.
    std::size_t InputCap = 1 << 20;
    // Write reports false once the output queue holds this many bytes or more.
    std::size_t OutputHighWater = 1 << 20;
    // OnDrained callbacks run once the output queue fell below this.
    std::size_t OutputLowWater = 256 << 10;
    // A connection whose output queue would grow past this is aborted: its peer does not read.
    std::size_t OutputHardCap = 64 << 20;
    // Close waits at most this long for the queued output to go out, then aborts.
    std::chrono::milliseconds CloseLinger{5000};
};

// What the connections of one server share with it: the reactors, the handlers, the limits and
// the set of open connections. It lives as long as the server or any connection of it.
struct TTcpServerCore {
    // One reactor for each I/O thread (at least one).
    TTcpServerCore(TTcpHandlers handlers, TTcpLimits limits, unsigned reactors = 1);

    // The reactor of the listeners and of the first I/O thread.
    asio::io_context& Io() { return *Reactors.front(); }
    // The reactor of the next connection: each in turn, so that the connections spread over the
    // I/O threads.
    asio::io_context& NextReactor();

    // Each runs on one I/O thread only: a connection's handlers, its socket's readiness and its
    // timers stay on that thread, with no hand-over of the reactor between threads.
    const std::vector<std::unique_ptr<asio::io_context>> Reactors;
    std::atomic<std::size_t> NextReactorIndex{0};
    const TTcpHandlers Handlers;
    const TTcpLimits Limits;

    std::mutex Mutex;
    bool Running = false;
    std::uint64_t NextId = 1;
    std::unordered_set<TTcpConnectionPtr> Connections;

    void Report(const TTcpConnectionPtr& connection, const std::string& text) const;
};

// Reading: the input buffer is meant for the connection's own handlers (Read, Peek, InputSize
// are nevertheless safe from any thread). Every other operation may be called from any thread,
// also after the connection closed.
//
// Closing: Close() stops reading and delivering OnData, lets the queued output be handed to the
// socket (for at most TTcpLimits::CloseLinger), then closes; Abort() closes at once and drops the
// queued output. Either way OnDisconnect runs once on the connection's thread; bytes still waiting
// in the input buffer stay readable there.
//
// Backpressure: Write never blocks and never drops bytes; it returns false once the queue reached
// the high-water mark. A relay that gets false calls PauseReading() on its source and registers
// OnDrained on the destination to resume the source. A queue that would pass the hard cap (a peer
// that never reads) aborts the connection with that reason in CloseReason().
class TTcpConnection : public std::enable_shared_from_this<TTcpConnection> {
  public:
    TTcpConnection(std::shared_ptr<TTcpServerCore> core, std::shared_ptr<TTcpBinding> binding,
                   asio::ip::tcp::socket socket, std::uint64_t id);
    TTcpConnection(const TTcpConnection&) = delete;
    TTcpConnection& operator=(const TTcpConnection&) = delete;

    // A number unique within the server's life.
    std::uint64_t Id() const { return id_; }
    const std::shared_ptr<TTcpBinding>& Binding() const { return binding_; }
    std::uint16_t LocalPort() const { return localPort_; }
    const std::string& LocalAddress() const { return localAddress_; }
    const std::string& PeerAddress() const { return peerAddress_; }
    std::uint16_t PeerPort() const { return peerPort_; }

    // True until Close, Abort, the peer or an error ended the connection.
    bool Connected() const;
    // Why the connection ended or is ending: empty while connected and after a Close() that
    // sent its queued output; otherwise the peer's close, a socket error, the hard cap, the
    // server's stop or Abort's reason.
    std::string CloseReason() const;

    std::size_t InputSize() const;
    // Takes every byte waiting; reading from the socket resumes if the cap had stopped it.
    std::string Read();
    std::string Peek() const;

    // Queues bytes for sending; false when the queue reached the high-water mark or the
    // connection is closing (then nothing was queued). While nothing else is on its way the
    // socket takes what it can at once, on the calling thread.
    bool Write(std::string_view bytes);
    // Write that takes the buffer over instead of copying it; once sent it goes back to the
    // calling thread's TBufferPool.
    bool WriteOwned(std::string&& bytes);
    std::size_t OutputSize() const;
    // The output queue reached the high-water mark.
    bool Congested() const;
    // Runs callback once: at once on the calling thread when the queue is below the low-water
    // mark or the connection ended, otherwise on this connection's thread when it fell below it
    // or the connection ended.
    void OnDrained(std::function<void()> callback);

    // When a source was paused for this connection, the time the destination last sent bytes.
    using TDrainProgress = std::function<std::chrono::steady_clock::time_point()>;
    // Stops reading; with progress and a stall limit set, a pause during which what the
    // connection waits for sends nothing for that long aborts it with kStalledWhilePaused.
    void PauseReading(TDrainProgress progress = {});
    void ResumeReading();
    // A peer that has left while its bytes wait cannot be told from one that waits: either may
    // hold what it is connected to as long as the destination takes nothing. 0: no limit.
    void SetStallLimit(std::chrono::milliseconds limit);
    static constexpr std::string_view kStalledWhilePaused =
        "what it sent was not taken on within the stall limit";
    // When the socket last took bytes (at first, when the connection was made).
    std::chrono::steady_clock::time_point LastSent() const;

    // One more OnData after delay. Of several pending requests the earliest runs (the handler
    // checks again and asks anew if it must still wait); the end of the connection cancels it.
    void RunDataHandlerAfter(std::chrono::milliseconds delay);

    void Close();
    void Abort(const std::string& reason = "aborted");

    std::shared_ptr<void> UserData() const;
    void SetUserData(std::shared_ptr<void> data);

  private:
    friend class TTcpServer;

    // Write and WriteOwned; owned is the buffer bytes views, or null when it is not ours.
    bool Queue(std::string_view bytes, std::string* owned);
    // Hands bytes to the socket without waiting; how many it took. Called with mutex_ held and
    // the connection not closing, so Finish cannot close the socket meanwhile.
    std::size_t SendNow(std::string_view bytes);

    // The rest runs on the connection's I/O thread.
    void Begin();
    void StartReading();
    // firstGot: the bytes the reactor read into the buffer of the read that waited.
    void OnReadable(const std::error_code& error, std::size_t firstGot);
    // Where the read that waits puts its bytes.
    char* ReadBuffer();
    void StartWrite();
    void WriteFlight();
    void OnWritten(const std::error_code& error, std::size_t written);
    void BeginClose();
    // Looks, while reading is paused, whether the destination still moves (see SetStallLimit).
    void WatchPaused();
    void Finish(const std::string& reason);
    void CallHandler(const std::function<void(const TTcpConnectionPtr&)>& handler);
    void RunDrained(std::vector<std::function<void()>> callbacks);

    const std::shared_ptr<TTcpServerCore> core_;
    const std::shared_ptr<TTcpBinding> binding_;
    const std::uint64_t id_;
    // The reactor of the one I/O thread that runs every handler of the connection.
    asio::io_context::executor_type executor_;
    TStreamSocket socket_;
    std::uint16_t localPort_ = 0;
    std::string localAddress_;
    std::string peerAddress_;
    std::uint16_t peerPort_ = 0;

    // I/O thread only.
    bool reading_ = false;
    TStreamSocket::TRead read_;
    // The room of the read that waits for the socket: enough for a request or an answer, small
    // enough for the many connections that wait.
    std::array<char, 512> firstRead_;
    // Taken while the connection streams (its last batch did not fit firstRead_): a chunk of a
    // stream then comes in one read. Given up as soon as a batch fits firstRead_ again.
    std::unique_ptr<char[]> streamRead_;
    std::size_t firstReadSize_ = 0;
    std::string flight_;
    std::size_t flightSent_ = 0;
    std::unique_ptr<asio::steady_timer> rerunTimer_;
    std::uint64_t rerunGeneration_ = 0;
    std::unique_ptr<asio::steady_timer> lingerTimer_;
    std::unique_ptr<asio::steady_timer> pausedWatch_;

    mutable std::mutex mutex_;
    std::string input_;
    bool inputFull_ = false;
    bool paused_ = false;
    std::chrono::milliseconds stallLimit_{0};
    TDrainProgress drainProgress_;
    std::chrono::steady_clock::time_point pausedAt_{};
    bool watchingPaused_ = false;
    std::atomic<std::int64_t> lastSent_;
    std::string pending_;
    std::size_t flightSize_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
    std::string closeReason_;
    std::vector<std::function<void()>> drained_;
    std::shared_ptr<void> userData_;
};

}  // namespace identsrv
