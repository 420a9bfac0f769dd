#include "platform/TcpConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <exception>
#include <utility>

#include "platform/BufferPool.h"

namespace identsrv {

namespace {

// Sending buffers bigger than this go back to the pool once the queue ran empty.
constexpr std::size_t kKeptOutputCapacity = 64 << 10;
// The most bytes taken from the socket in one call; a stack buffer of the I/O thread, so an idle
// connection owns no read buffer at all.
constexpr std::size_t kReadChunk = 64 << 10;
// The most bytes read before the handler is called: a pooled buffer's room, so that a stream
// goes on in buffers of one size that the pool keeps.
constexpr std::size_t kReadBatch = TBufferPool::kBufferSize;
// The read buffer of a streaming connection: room for the pieces a device or program sends
// at once, small enough for many connections streaming at a time.
constexpr std::size_t kStreamRead = 8 << 10;
// How often a paused connection looks whether what it waits for still moves.
constexpr std::chrono::milliseconds kPausedWatchPeriod{1000};

void ReleaseIfLarge(std::string& buffer) {
    buffer.clear();
    if (buffer.capacity() > kKeptOutputCapacity) TBufferPool::GiveBack(std::exchange(buffer, {}));
}

}  // namespace

namespace {

std::vector<std::unique_ptr<asio::io_context>> MakeReactors(unsigned count) {
    std::vector<std::unique_ptr<asio::io_context>> reactors;
    // One thread runs each: the hint spares asio the wake-ups of other threads of the reactor.
    for (unsigned i = 0; i < std::max(1u, count); ++i)
        reactors.push_back(std::make_unique<asio::io_context>(1));
    return reactors;
}

}  // namespace

asio::io_context& ReactorOf(asio::ip::tcp::socket& socket) {
    return static_cast<asio::io_context&>(
        asio::query(socket.get_executor(), asio::execution::context));
}

TTcpServerCore::TTcpServerCore(TTcpHandlers handlers, TTcpLimits limits, unsigned reactors)
    : Reactors(MakeReactors(reactors)), Handlers(std::move(handlers)), Limits(limits) {}

asio::io_context& TTcpServerCore::NextReactor() {
    return *Reactors[NextReactorIndex.fetch_add(1, std::memory_order_relaxed) % Reactors.size()];
}

void TTcpServerCore::Report(const TTcpConnectionPtr& connection, const std::string& text) const {
    if (!Handlers.OnException) return;
    try {
        Handlers.OnException(connection, text);
    } catch (...) {
        // The report of a failure has nowhere further to go.
    }
}

TTcpConnection::TTcpConnection(std::shared_ptr<TTcpServerCore> core,
                               std::shared_ptr<TTcpBinding> binding, asio::ip::tcp::socket socket,
                               std::uint64_t id)
    : core_(std::move(core)),
      binding_(std::move(binding)),
      id_(id),
      executor_(ReactorOf(socket).get_executor()),
      socket_(std::move(socket)),
      lastSent_(std::chrono::steady_clock::now().time_since_epoch().count()) {
    std::error_code error;
    socket_.non_blocking(true, error);
    // The data relayed are requests and their answers: a small write goes out at once instead of
    // waiting for the peer's acknowledgement of the last one.
    socket_.set_option(asio::ip::tcp::no_delay(true), error);
    const auto local = socket_.local_endpoint(error);
    if (!error) {
        localPort_ = local.port();
        localAddress_ = local.address().to_string();
    }
    const auto peer = socket_.remote_endpoint(error);
    if (!error) {
        peerAddress_ = peer.address().to_string();
        peerPort_ = peer.port();
    }
}

// Turns false as soon as closing is asked for, though queued output may still be on its way.
bool TTcpConnection::Connected() const {
    std::lock_guard lock(mutex_);
    return !closing_;
}

std::string TTcpConnection::CloseReason() const {
    std::lock_guard lock(mutex_);
    return closeReason_;
}

std::size_t TTcpConnection::InputSize() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

std::string TTcpConnection::Read() {
    std::string bytes;
    bool resume = false;
    {
        std::lock_guard lock(mutex_);
        bytes.swap(input_);
        resume = inputFull_;
        inputFull_ = false;
    }
    if (resume) asio::post(executor_, [self = shared_from_this()] { self->StartReading(); });
    return bytes;
}

std::string TTcpConnection::Peek() const {
    std::lock_guard lock(mutex_);
    return input_;
}

bool TTcpConnection::Write(std::string_view bytes) {
    return Queue(bytes, nullptr);
}

bool TTcpConnection::WriteOwned(std::string&& bytes) {
    return Queue(bytes, &bytes);
}

bool TTcpConnection::Queue(std::string_view bytes, std::string* owned) {
    bool start = false;
    bool overCap = false;
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        queued = pending_.size() + flightSize_ + bytes.size();
        if (queued > core_->Limits.OutputHardCap) {
            closing_ = true;
            overCap = true;
            if (closeReason_.empty()) {
                closeReason_ = "the output queue passed " +
                               std::to_string(core_->Limits.OutputHardCap) +
                               " bytes: the peer does not read";
            }
        } else if (!bytes.empty()) {
            // Nothing on its way means nothing queued: these bytes are next in line, and what
            // the socket takes now needs no hop to the connection's thread.
            std::size_t sent = writing_ ? 0 : SendNow(bytes);
            queued -= sent;
            if (sent < bytes.size()) {
                if (owned && sent == 0 && pending_.empty())
                    pending_.swap(*owned);
                else
                    pending_.append(bytes.substr(sent));
                if (!writing_) start = writing_ = true;
            }
        }
    }
    if (owned) TBufferPool::GiveBack(std::move(*owned));
    if (overCap) {
        asio::post(executor_, [self = shared_from_this()] { self->Finish(""); });
        return false;
    }
    if (start) asio::post(executor_, [self = shared_from_this()] { self->StartWrite(); });
    return queued < core_->Limits.OutputHighWater;
}

// Runs with mutex_ held. That keeps the bytes of two writing threads in order, and the handle
// open: Finish sets closing_ under the same lock before it closes the socket, and Queue refuses
// bytes from then on.
std::size_t TTcpConnection::SendNow(std::string_view bytes) {
    const ssize_t sent =
        ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full socket waits for the write on the connection's thread; a failing one is found and
    // reported there.
    if (sent <= 0) return 0;
    lastSent_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<std::size_t>(sent);
}

std::size_t TTcpConnection::OutputSize() const {
    std::lock_guard lock(mutex_);
    return pending_.size() + flightSize_;
}

bool TTcpConnection::Congested() const {
    return OutputSize() >= core_->Limits.OutputHighWater;
}

// The callback runs at once on the calling thread when little is queued or the connection is
// finished, otherwise later from OnWritten or Finish. Since Finish runs it too, being called does
// not prove that the output was sent.
void TTcpConnection::OnDrained(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_ && pending_.size() + flightSize_ >= core_->Limits.OutputLowWater) {
            drained_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void TTcpConnection::PauseReading(TDrainProgress progress) {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) pausedAt_ = std::chrono::steady_clock::now();
        paused_ = true;
        drainProgress_ = std::move(progress);
        if (stallLimit_.count() <= 0 || !drainProgress_ || watchingPaused_ || closing_) return;
        watchingPaused_ = true;
    }
    asio::post(executor_, [self = shared_from_this()] { self->WatchPaused(); });
}

void TTcpConnection::SetStallLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    stallLimit_ = limit;
}

std::chrono::steady_clock::time_point TTcpConnection::LastSent() const {
    using Clock = std::chrono::steady_clock;
    return Clock::time_point(Clock::duration(lastSent_.load()));
}

void TTcpConnection::WatchPaused() {
    std::chrono::milliseconds limit;
    TDrainProgress progress;
    std::chrono::steady_clock::time_point since;
    {
        std::lock_guard lock(mutex_);
        if (!paused_ || closing_ || !drainProgress_) {
            watchingPaused_ = false;
            return;
        }
        limit = stallLimit_;
        progress = drainProgress_;
        since = pausedAt_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - std::max(since, progress()) >= limit) {
        {
            std::lock_guard lock(mutex_);
            watchingPaused_ = false;
        }
        Abort(std::string(kStalledWhilePaused));
        return;
    }
    if (!pausedWatch_) pausedWatch_ = std::make_unique<asio::steady_timer>(executor_);
    pausedWatch_->expires_after(std::min(limit, kPausedWatchPeriod));
    pausedWatch_->async_wait(
        asio::bind_executor(executor_, [self = shared_from_this()](const std::error_code& error) {
            if (!error) self->WatchPaused();
        }));
}

void TTcpConnection::ResumeReading() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) return;
        paused_ = false;
        if (closing_) return;
    }
    asio::post(executor_, [self = shared_from_this()] { self->StartReading(); });
}

void TTcpConnection::RunDataHandlerAfter(std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
    }
    asio::post(executor_, [self = shared_from_this(), delay] {
        {
            std::lock_guard lock(self->mutex_);
            if (self->closing_) return;
        }
        const auto due = std::chrono::steady_clock::now() + delay;
        // A wake-up asked for from another thread must not be lost to a later, longer one.
        if (self->rerunTimer_ && self->rerunTimer_->expiry() <= due) return;
        if (!self->rerunTimer_)
            self->rerunTimer_ = std::make_unique<asio::steady_timer>(self->executor_);
        const std::uint64_t generation = ++self->rerunGeneration_;
        self->rerunTimer_->expires_at(due);
        self->rerunTimer_->async_wait(
            asio::bind_executor(self->executor_, [self, generation](const std::error_code& error) {
                if (error || generation != self->rerunGeneration_) return;
                self->rerunTimer_.reset();
                {
                    std::lock_guard lock(self->mutex_);
                    if (self->closing_) return;
                }
                self->CallHandler(self->core_->Handlers.OnData);
            }));
    });
}

void TTcpConnection::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
    }
    asio::post(executor_, [self = shared_from_this()] { self->BeginClose(); });
}

void TTcpConnection::Abort(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        closing_ = true;
        if (closeReason_.empty()) closeReason_ = reason;
    }
    asio::post(executor_, [self = shared_from_this()] { self->Finish(""); });
}

std::shared_ptr<void> TTcpConnection::UserData() const {
    std::lock_guard lock(mutex_);
    return userData_;
}

void TTcpConnection::SetUserData(std::shared_ptr<void> data) {
    std::lock_guard lock(mutex_);
    userData_ = std::move(data);
}

void TTcpConnection::Begin() {
    // OnConnect returns before the first wait for input. If it throws or closes the connection,
    // StartReading finds closing_ set and does nothing.
    CallHandler(core_->Handlers.OnConnect);
    StartReading();
}

void TTcpConnection::StartReading() {
    if (reading_) return;
    std::size_t room = 0;
    {
        std::lock_guard lock(mutex_);
        if (closing_ || paused_) return;
        if (input_.size() >= core_->Limits.InputCap) {
            inputFull_ = true;
            return;
        }
        room = core_->Limits.InputCap - input_.size();
    }
    reading_ = true;
    // A read that waits with a buffer: the reactor takes the bytes when the socket becomes
    // readable, and the socket stays armed in the reactor, where a bare wait for readiness would
    // re-arm it with a system call every time.
    firstReadSize_ = std::min(room, streamRead_ ? kStreamRead : firstRead_.size());
    socket_.StartRead(read_, ReadBuffer(), firstReadSize_, shared_from_this(),
                      [](void* self, const std::error_code& error, std::size_t got) {
                          static_cast<TTcpConnection*>(self)->OnReadable(error, got);
                      });
}

void TTcpConnection::OnReadable(const std::error_code& error, std::size_t firstGot) {
    reading_ = false;
    if (error == asio::error::operation_aborted) return;
    if (error && error != asio::error::eof) {
        Finish(error.message());
        return;
    }
    bool received = false;
    bool peerClosed = error == asio::error::eof;
    std::error_code readError;
    if (firstGot > 0) {
        std::lock_guard lock(mutex_);
        // What came while closing is not taken on, as it would not have been read.
        if (!closing_) {
            input_.append(ReadBuffer(), firstGot);
            received = true;
        }
    }
    std::array<char, kReadChunk> chunk;
    // The socket may hold more than the first read's room: the rest goes through a stack chunk.
    std::size_t batch = firstGot;
    while (!peerClosed && firstGot == firstReadSize_ && batch < kReadBatch) {
        std::size_t room = 0;
        {
            std::lock_guard lock(mutex_);
            if (closing_ || paused_) break;
            room = core_->Limits.InputCap - std::min(input_.size(), core_->Limits.InputCap);
        }
        const std::size_t wanted = std::min({room, chunk.size(), kReadBatch - batch});
        if (wanted == 0) break;
        const std::size_t got = socket_.read_some(asio::buffer(chunk.data(), wanted), readError);
        if (readError) {
            if (readError == asio::error::eof) peerClosed = true;
            if (readError == asio::error::would_block || readError == asio::error::eof) {
                readError.clear();
            }
            break;
        }
        {
            std::lock_guard lock(mutex_);
            // A stream in flight goes on in pooled buffers; the few bytes of a request or an
            // answer do not hold one.
            if (input_.capacity() < kReadChunk && got == chunk.size()) {
                std::string pooled = TBufferPool::Take();
                pooled.append(input_);
                input_.swap(pooled);
            }
            input_.append(chunk.data(), got);
        }
        received = true;
        batch += got;
        if (got < wanted) break;
    }
    if (batch > firstRead_.size() && !streamRead_) {
        streamRead_ = std::make_unique_for_overwrite<char[]>(kStreamRead);
    } else if (batch <= firstRead_.size()) {
        streamRead_.reset();
    }
    if (received) {
        bool closing = false;
        {
            std::lock_guard lock(mutex_);
            closing = closing_;
        }
        if (!closing) CallHandler(core_->Handlers.OnData);
    }
    if (readError) {
        Finish(readError.message());
    } else if (peerClosed) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            if (closeReason_.empty()) closeReason_ = "closed by the peer";
        }
        BeginClose();
    } else {
        StartReading();
    }
}

char* TTcpConnection::ReadBuffer() {
    return streamRead_ ? streamRead_.get() : firstRead_.data();
}

void TTcpConnection::StartWrite() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // From here flight_ belongs to the write in progress, and Queue fills only pending_, which
        // receives the emptied buffer. Other threads learn the size in flight from flightSize_,
        // not from flight_.
        flight_.swap(pending_);
        flightSize_ = flight_.size();
    }
    flightSent_ = 0;
    WriteFlight();
}

void TTcpConnection::WriteFlight() {
    // Piece by piece, as the socket takes them, so that LastSent follows a slow peer.
    socket_.async_write_some(
        asio::buffer(flight_) + flightSent_,
        asio::bind_executor(executor_, [self = shared_from_this()](const std::error_code& error,
                                                                   std::size_t written) {
            self->OnWritten(error, written);
        }));
}

void TTcpConnection::OnWritten(const std::error_code& error, std::size_t written) {
    if (error) {
        Finish(error.message());
        return;
    }
    lastSent_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    flightSent_ += written;
    // With 100 bytes in flight and 40 written, flightSize_ becomes 60 and the next write starts at
    // offset 40.
    if (flightSent_ < flight_.size()) {
        std::vector<std::function<void()>> drained;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            flightSize_ = flight_.size() - flightSent_;
            if (pending_.size() + flightSize_ < core_->Limits.OutputLowWater)
                drained.swap(drained_);
        }
        RunDrained(std::move(drained));
        WriteFlight();
        return;
    }
    bool more = false;
    bool closed = false;
    std::vector<std::function<void()>> drained;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        flightSize_ = 0;
        more = !pending_.empty();
        // Decided under the same lock as the look at pending_: bytes queued before it are seen as
        // more, and bytes queued after it find writing_ false and start a write themselves.
        writing_ = more;
        // While bytes keep coming the two buffers take turns and keep their room.
        if (more) {
            flight_.clear();
        } else {
            ReleaseIfLarge(flight_);
            ReleaseIfLarge(pending_);
        }
        if (pending_.size() < core_->Limits.OutputLowWater) drained.swap(drained_);
        // A close that was waiting for the output ends here with the last byte, without waiting
        // for the linger timer.
        closed = !more && closing_;
    }
    RunDrained(std::move(drained));
    if (more) {
        StartWrite();
    } else if (closed) {
        Finish("");
    }
}

void TTcpConnection::BeginClose() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        if (writing_) lingerTimer_ = std::make_unique<asio::steady_timer>(executor_);
    }
    if (!lingerTimer_) {
        Finish("");
        return;
    }
    lingerTimer_->expires_after(core_->Limits.CloseLinger);
    lingerTimer_->async_wait(
        asio::bind_executor(executor_, [self = shared_from_this()](const std::error_code& error) {
            if (!error) self->Finish("the queued output was not sent within the closing time");
        }));
}

void TTcpConnection::Finish(const std::string& reason) {
    std::vector<std::function<void()>> drained;
    {
        std::lock_guard lock(mutex_);
        // Everything below runs once, however many closes, errors and timers arrive. flight_ is
        // not released here, because an unfinished write may still refer to its bytes.
        if (finished_) return;
        finished_ = true;
        closing_ = true;
        if (closeReason_.empty()) closeReason_ = reason;
        drained.swap(drained_);
        std::string().swap(pending_);
        flightSize_ = 0;
    }
    std::error_code ignored;
    socket_.close(ignored);
    rerunTimer_.reset();
    lingerTimer_.reset();
    pausedWatch_.reset();
    CallHandler(core_->Handlers.OnDisconnect);
    RunDrained(std::move(drained));
    // Declared before the lock so that it is destroyed after it: if the set held the last other
    // reference, the connection, and with it core_, must not go away while core_->Mutex is still
    // locked.
    auto self = shared_from_this();
    std::lock_guard lock(core_->Mutex);
    core_->Connections.erase(self);
}

// Handlers run without mutex_, so they may read, write or close. One that throws ends the
// connection; if that is OnDisconnect, called from Finish, the second Finish returns at once
// because finished_ is already set.
void TTcpConnection::CallHandler(const std::function<void(const TTcpConnectionPtr&)>& handler) {
    if (!handler) return;
    std::string failure;
    try {
        handler(shared_from_this());
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    core_->Report(shared_from_this(), failure);
    Finish("a handler failed: " + failure);
}

// Unlike a failing handler, a throwing callback is only reported: the connection stays as it is
// and the remaining callbacks still run.
void TTcpConnection::RunDrained(std::vector<std::function<void()>> callbacks) {
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (const std::exception& e) {
            core_->Report(shared_from_this(), e.what());
        } catch (...) {
            core_->Report(shared_from_this(), "unknown exception");
        }
    }
}

}  // namespace identsrv
