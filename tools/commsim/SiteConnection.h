// One simulated site's TCP connection to the server, served on its own strand: connects (from a
// chosen local address), answers what arrives, echoes or generates data, hangs up when ordered,
// and reconnects when asked to.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/commsim/SiteProtocol.h"
#include "tools/commsim/SiteSettings.h"

namespace identsrv::commsim {

// What happened to one site over the whole run.
struct TSiteStats {
    uint32_t Identifier = 0;
    uint64_t Connects = 0;
    uint64_t ConnectFailures = 0;
    bool Identified = false;
    uint64_t Requests = 0;
    uint64_t BytesIn = 0;
    uint64_t BytesOut = 0;
    uint64_t ClosedByServer = 0;
    uint64_t HangUps = 0;
};

// Where a site connects to.
struct TSiteTarget {
    asio::ip::tcp::endpoint Server;
    std::optional<asio::ip::address> Local;
    bool Reconnect = false;
    std::chrono::milliseconds ReconnectDelay{1000};
};

class TSiteConnection : public std::enable_shared_from_this<TSiteConnection> {
  public:
    // onEnded runs once, on an I/O thread, when the site is done for good.
    TSiteConnection(asio::io_context& io, const TSiteSettings& settings, TSiteTarget target,
                    std::function<void()> onEnded);

    void Start();
    // Closes the connection and ends the site; from any thread.
    void Stop();
    // Read once the I/O threads have ended.
    const TSiteStats& Stats() const { return FStats; }

  private:
    enum class TCloseReason { ByServer, HangUp, Stopped };

    void Connect();
    void OnConnected(const std::error_code& error);
    void WaitReadable();
    void OnReadable();
    void Handle(const TSiteProtocol::TOutput& output);
    void Send(std::string bytes);
    void WriteNext();
    void StartRate();
    void OnRateTick();
    void ArmFlush();
    void Close(TCloseReason reason);
    void End();

    // Wraps a handler so that it runs on the strand and only for the connection it was made for.
    template <typename Handler>
    auto Bind(Handler handler);

    const TSiteSettings FSettings;
    const TSiteTarget FTarget;
    std::function<void()> FOnEnded;
    asio::strand<asio::io_context::executor_type> FStrand;
    asio::ip::tcp::socket FSocket;
    asio::steady_timer FRateTimer;
    asio::steady_timer FFlushTimer;
    asio::steady_timer FRetryTimer;
    std::unique_ptr<TSiteProtocol> FProtocol;
    std::string FPending;
    std::string FWriting;
    uint64_t FGeneration = 0;
    bool FConnected = false;
    bool FWritingNow = false;
    bool FReadPaused = false;
    bool FFlushArmed = false;
    bool FRateRunning = false;
    bool FStopping = false;
    bool FEnded = false;
    std::chrono::steady_clock::time_point FRateStart;
    uint64_t FGenerated = 0;
    TSiteStats FStats;
};

}  // namespace identsrv::commsim
