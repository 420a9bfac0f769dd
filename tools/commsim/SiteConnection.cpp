/*
 * Runs the life of one site's socket: connect, wait for input, pass it to the protocol object,
 * write what comes back, and after a close either retry or end. The handlers run on one strand, so
 * the fields need no lock. Each bound handler carries the generation it was made in; Close raises
 * the generation, which turns handlers still queued for the old connection into no-ops. Output
 * collects in FPending while FWriting is in flight, and the size of FPending throttles both
 * reading and generating.
 */
#include "tools/commsim/SiteConnection.h"

#include <algorithm>
#include <array>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <utility>

namespace identsrv::commsim {

namespace {

// Output waiting beyond this stops reading (echo) and generating until it drains.
constexpr size_t kHighWater = 256 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
constexpr auto kRateTick = std::chrono::milliseconds(100);
// A frame start that waits this long for the rest of its frame is taken as data.
constexpr auto kHoldTime = std::chrono::milliseconds(100);

}  // namespace

TSiteConnection::TSiteConnection(asio::io_context& io, const TSiteSettings& settings,
                                 TSiteTarget target, std::function<void()> onEnded)
    : FSettings(settings),
      FTarget(std::move(target)),
      FOnEnded(std::move(onEnded)),
      FStrand(asio::make_strand(io)),
      FSocket(FStrand),
      FRateTimer(FStrand),
      FFlushTimer(FStrand),
      FRetryTimer(FStrand) {
    FStats.Identifier = settings.Identifier;
}

template <typename Handler>
auto TSiteConnection::Bind(Handler handler) {
    // The shared pointer keeps the object alive while the operation is pending. The generation is
    // captured here, so a handler bound before FGeneration is raised is dropped, and one bound
    // afterwards runs.
    return asio::bind_executor(FStrand, [self = shared_from_this(), generation = FGeneration,
                                         handler = std::move(handler)](auto&&... args) mutable {
        if (generation == self->FGeneration) handler(std::forward<decltype(args)>(args)...);
    });
}

void TSiteConnection::Start() {
    asio::post(FStrand, [self = shared_from_this()] { self->Connect(); });
}

void TSiteConnection::Stop() {
    asio::post(FStrand, [self = shared_from_this()] {
        // Set before Close, which would otherwise schedule a reconnect.
        self->FStopping = true;
        if (!self->FEnded) self->Close(TCloseReason::Stopped);
    });
}

void TSiteConnection::Connect() {
    // A stop handled before this call must not open a socket.
    if (FStopping) return End();
    std::error_code error;
    FSocket.open(FTarget.Server.protocol(), error);
    // Port 0 leaves the local port to the system.
    if (!error && FTarget.Local) FSocket.bind({*FTarget.Local, 0}, error);
    if (error) return OnConnected(error);
    FSocket.async_connect(FTarget.Server,
                          Bind([this](const std::error_code& e) { OnConnected(e); }));
}

void TSiteConnection::OnConnected(const std::error_code& error) {
    std::error_code ignored;
    // Readiness can be reported with nothing to read; a blocking read_some would then hold up the
    // I/O thread.
    if (!error) FSocket.non_blocking(true, ignored);
    if (error || ignored) {
        ++FStats.ConnectFailures;
        FSocket.close(ignored);
        ++FGeneration;
        if (FStopping || !FTarget.Reconnect) return End();
        FRetryTimer.expires_after(FTarget.ReconnectDelay);
        FRetryTimer.async_wait(Bind([this](const std::error_code& e) {
            if (!e) Connect();
        }));
        return;
    }
    FSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
    ++FStats.Connects;
    FConnected = true;
    // Each connection gets new protocol state, so nothing held or identified carries over from the
    // last one.
    FProtocol = std::make_unique<TSiteProtocol>(FSettings);
    Send(FProtocol->Greeting());
    if (FProtocol->Identified()) StartRate();
    WaitReadable();
}

void TSiteConnection::WaitReadable() {
    FReadPaused = false;
    FSocket.async_wait(asio::ip::tcp::socket::wait_read, Bind([this](const std::error_code& e) {
                           if (e) return Close(TCloseReason::ByServer);
                           OnReadable();
                       }));
}

void TSiteConnection::OnReadable() {
    // One buffer per I/O thread: thousands of idle sites hold no read buffer.
    thread_local std::array<char, kReadChunk> buffer;
    std::error_code error;
    const size_t got = FSocket.read_some(asio::buffer(buffer), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        return WaitReadable();
    }
    if (error) return Close(TCloseReason::ByServer);
    FStats.BytesIn += got;
    // Handle may close the connection, which destroys FProtocol and raises the generation; reading
    // must not go on then.
    const uint64_t generation = FGeneration;
    Handle(FProtocol->Receive(std::string_view(buffer.data(), got)));
    if (generation != FGeneration) return;
    if (FPending.size() >= kHighWater) {
        // The write handler resumes reading. Pending output implies a write in flight, so there is
        // a handler to do it.
        FReadPaused = true;
    } else {
        WaitReadable();
    }
}

void TSiteConnection::Handle(const TSiteProtocol::TOutput& output) {
    if (output.HangUp) return Close(TCloseReason::HangUp);
    Send(output.Bytes);
    if (!FProtocol->Identified()) return;
    StartRate();
    ArmFlush();
}

void TSiteConnection::Send(std::string bytes) {
    if (bytes.empty()) return;
    FPending += bytes;
    WriteNext();
}

void TSiteConnection::WriteNext() {
    // One write at a time keeps the bytes in order. The swap leaves FWriting untouched until its
    // handler runs, while Send goes on filling FPending.
    if (FWritingNow || FPending.empty()) return;
    FWriting.clear();
    FWriting.swap(FPending);
    FWritingNow = true;
    asio::async_write(FSocket, asio::buffer(FWriting),
                      Bind([this](const std::error_code& e, size_t written) {
                          FWritingNow = false;
                          FStats.BytesOut += written;
                          if (e) return Close(TCloseReason::ByServer);
                          WriteNext();
                          if (FReadPaused && FPending.size() < kHighWater) WaitReadable();
                      }));
}

void TSiteConnection::StartRate() {
    // Handle calls this again for later input, so a running generator must not be restarted.
    if (FRateRunning || FSettings.DataMode != TDataMode::Rate || FSettings.Rate == 0) return;
    FRateRunning = true;
    FRateStart = std::chrono::steady_clock::now();
    FGenerated = 0;
    OnRateTick();
}

void TSiteConnection::OnRateTick() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FRateStart);
    // Computed from the start, not per tick, so late ticks cause no drift: at a rate of 1000, 250
    // ms make 250 bytes due, and with 100 already generated this tick sends 150.
    const uint64_t due = FSettings.Rate * static_cast<uint64_t>(elapsed.count()) / 1000;
    if (due > FGenerated && FPending.size() < kHighWater) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(due - FGenerated, kHighWater));
        FGenerated += n;
        Send(FProtocol->Generate(n));
    }
    FRateTimer.expires_after(kRateTick);
    FRateTimer.async_wait(Bind([this](const std::error_code& e) {
        if (!e) OnRateTick();
    }));
}

void TSiteConnection::ArmFlush() {
    if (FFlushArmed || !FProtocol->HoldsBytes()) return;
    FFlushArmed = true;
    FFlushTimer.expires_after(kHoldTime);
    FFlushTimer.async_wait(Bind([this](const std::error_code& e) {
        // Cleared first, as Handle may arm the timer again for bytes still held.
        FFlushArmed = false;
        if (e) return;
        Handle(FProtocol->FlushHeld());
    }));
}

void TSiteConnection::Close(TCloseReason reason) {
    // A stop can come while connecting or waiting to retry, when there is no protocol object to
    // ask. The counts must be taken before FProtocol is reset below.
    if (FConnected) {
        if (reason == TCloseReason::ByServer) ++FStats.ClosedByServer;
        if (reason == TCloseReason::HangUp) ++FStats.HangUps;
        FStats.Identified = FStats.Identified || FProtocol->Identified();
        FStats.Requests += FProtocol->Requests();
    }
    ++FGeneration;
    std::error_code ignored;
    FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    FSocket.close(ignored);
    FRateTimer.cancel();
    FFlushTimer.cancel();
    FRetryTimer.cancel();
    FProtocol.reset();
    FPending.clear();
    FWriting.clear();
    // The handlers that would clear these flags are dropped by now; a leftover FWritingNow would
    // keep the next connection from writing.
    FConnected = FWritingNow = FReadPaused = FFlushArmed = FRateRunning = false;
    if (FStopping || !FTarget.Reconnect) return End();
    FRetryTimer.expires_after(FTarget.ReconnectDelay);
    // Bound after the generation was raised, so this wait is not dropped with the old handlers.
    FRetryTimer.async_wait(Bind([this](const std::error_code& e) {
        if (!e) Connect();
    }));
}

void TSiteConnection::End() {
    // The owner counts its sites down in the callback, so a second call would count this one
    // twice.
    if (FEnded) return;
    FEnded = true;
    FOnEnded();
}

}  // namespace identsrv::commsim
