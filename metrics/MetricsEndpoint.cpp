#include "metrics/MetricsEndpoint.h"

#include <array>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "metrics/GzipStream.h"
#include "metrics/HttpRequest.h"

namespace identsrv {

namespace {

using asio::ip::tcp;

constexpr std::string_view kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
// Pages written at once, each by a thread started when a page finds no idle one: a client that
// takes a large page slowly holds its thread, not the scrapes beside it.
constexpr size_t kPageWriters = 8;
// How long the socket may take to accept one part of an answer.
constexpr std::chrono::seconds kWriteTimeout{30};
// How long a refused client's bytes are still read and dropped after its answer: closing a socket
// with bytes unread resets the connection, and the client might not see its answer.
constexpr std::chrono::seconds kLinger{2};
// How long accepting pauses after it failed, for instance when no descriptors are left.
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr size_t kReadChunk = 4096;

std::string Answer(int status, std::string_view type, std::string_view body,
                   std::string_view headers) {
    std::string text = "HTTP/1.1 " + HttpStatusText(status) + "\r\nContent-Type: ";
    text.append(type);
    text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    text.append(headers);
    text += "\r\n";
    text.append(body);
    return text;
}

std::string_view RefusalText(int status) {
    switch (status) {
        case 400:
            return "not an HTTP request\n";
        case 404:
            return "no such page: /metrics and /healthz are served\n";
        case 405:
            return "only GET is served\n";
        case 408:
            return "the request did not come in time\n";
        case 413:
            return "a request for the metrics has no body\n";
        case 414:
            return "the path is too long\n";
        case 503:
            return "too many connections\n";
        default:
            return "request too large\n";
    }
}

std::string ChunkSize(size_t size) {
    char text[24];
    std::snprintf(text, sizeof text, "%zx\r\n", size);
    return text;
}

}  // namespace

// The listening socket, the connections and the threads of an endpoint. Everything but the page
// writers' queue belongs to the loop thread.
class TMetricsEndpoint::TServer {
  public:
    TServer(TMetricsOptions options, TPage page, THealthy healthy);
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    uint16_t Port() const { return FPort; }

  private:
    class TConnection;

    void Listen();
    void Accept();
    void Admit(tcp::socket socket);
    void Forget(const std::shared_ptr<TConnection>& connection);
    void QueuePage(std::shared_ptr<TConnection> connection);
    void WritePages();

    const TMetricsOptions FOptions;
    const TPage FPage;
    const THealthy FHealthy;
    asio::io_context FIo;
    asio::executor_work_guard<asio::io_context::executor_type> FWork{FIo.get_executor()};
    tcp::acceptor FAcceptor{FIo};
    asio::steady_timer FAcceptRetry{FIo};
    uint16_t FPort = 0;
    std::set<std::shared_ptr<TConnection>> FOpen;
    std::map<std::string, size_t> FPerAddress;
    bool FStopping = false;

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TConnection>> FPages;
    bool FWritersStop = false;
    size_t FIdleWriters = 0;
    std::vector<std::thread> FWriters;
    std::thread FLoop;
};

// One client's connection: its request read against the deadline, then answered at once on the
// loop, or by a page writer for /metrics; after the answer the next request, pipelined or not.
class TMetricsEndpoint::TServer::TConnection : public std::enable_shared_from_this<TConnection> {
  public:
    TConnection(TServer& server, tcp::socket socket, std::string address)
        : FServer(server), FSocket(std::move(socket)), FAddress(std::move(address)) {
        std::error_code ignored;
        // The end of a page is a few bytes; it must not wait for the acknowledgement of the rest.
        FSocket.set_option(tcp::no_delay(true), ignored);
    }

    const std::string& Address() const { return FAddress; }

    void AwaitRequest() {
        FState = EState::Reading;
        SetDeadline(FServer.FOptions.ReadTimeout);
        TryServe();
    }

    void Close() {
        if (FState == EState::Closed) return;
        FState = EState::Closed;
        CancelDeadline();
        std::error_code ignored;
        FSocket.close(ignored);
        FServer.Forget(shared_from_this());
    }

    // On a page writer: the whole answer to a request for /metrics, then back to the loop.
    void WritePage() {
        const bool gzip = AcceptsGzip(FRequest.AcceptEncoding);
        // HTTP/1.0 knows no chunks: there the page ends with the connection.
        const bool chunked = !FRequest.Http10;
        const bool keepAlive = FRequest.KeepAlive && chunked;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: ";
        head.append(kMetricsType);
        head += "\r\n";
        if (gzip) head += "Content-Encoding: gzip\r\n";
        if (chunked) head += "Transfer-Encoding: chunked\r\n";
        if (!keepAlive) head += "Connection: close\r\n";
        head += "\r\n";
        // The head goes out with the first part.
        const auto send = [&](std::string_view part) {
            if (part.empty()) return true;
            std::string bytes = std::exchange(head, {});
            if (chunked) bytes += ChunkSize(part.size());
            bytes.append(part);
            if (chunked) bytes += "\r\n";
            return Send(std::move(bytes));
        };
        bool whole = false;
        try {
            if (!gzip) {
                whole = FServer.FPage(FServer.FOptions.PerObject, send);
            } else {
                TGzipStream stream;
                std::string packed;
                whole = FServer.FPage(FServer.FOptions.PerObject, [&](std::string_view part) {
                    packed.clear();
                    stream.Write(part, false, packed);
                    return send(packed);
                });
                if (whole) {
                    packed.clear();
                    stream.Write({}, true, packed);
                    whole = send(packed);
                }
            }
            if (whole) whole = Send(head + (chunked ? "0\r\n\r\n" : ""));
        } catch (const std::exception&) {
            whole = false;
        }
        asio::post(FSocket.get_executor(), [self = shared_from_this(), whole, keepAlive] {
            if (self->FState != EState::Paging) return;
            if (whole)
                self->AfterAnswer(keepAlive);
            else
                self->Close();
        });
    }

  private:
    enum class EState { Reading, Answering, Paging, Ending, Closed };

    void SetDeadline(std::chrono::steady_clock::duration after) {
        FDeadline.expires_after(after);
        FDeadline.async_wait([self = shared_from_this(),
                              generation = ++FDeadlineGeneration](const std::error_code& error) {
            if (!error && generation == self->FDeadlineGeneration) self->OnDeadline();
        });
    }

    void CancelDeadline() {
        ++FDeadlineGeneration;
        FDeadline.cancel();
    }

    void OnDeadline() {
        // A request begun and not finished in time is told so; an idle connection just ends.
        if (FState == EState::Reading && FInput.find_first_not_of("\r\n") != std::string::npos) {
            // The read that waits ends first: the connection is read again only to drain it.
            std::error_code ignored;
            FSocket.cancel(ignored);
            Refuse(408);
        } else {
            Close();
        }
    }

    void TryServe() {
        const THttpHead head =
            ReadHttpHead(FInput, TMetricsEndpoint::kRequestCap, TMetricsEndpoint::kPathCap);
        if (head.Size == 0 && head.Refusal == 0) {
            Read();
            return;
        }
        CancelDeadline();
        FInput.erase(0, head.Size);
        FRequest = head.Request;
        if (head.Refusal) {
            Refuse(head.Refusal);
        } else if (FRequest.Path == "/metrics") {
            FState = EState::Paging;
            FServer.QueuePage(shared_from_this());
        } else if (FRequest.Path == "/healthz") {
            const bool running = FServer.FHealthy();
            Write(Answer(running ? 200 : 503, kTextType,
                         running ? "ok\n" : "the server is not running\n",
                         !FRequest.KeepAlive ? "Connection: close\r\n"
                         : FRequest.Http10   ? "Connection: keep-alive\r\n"
                                             : ""),
                  FRequest.KeepAlive);
        } else {
            Refuse(404);
        }
    }

    void Read() {
        // One byte past the cap is enough to see a request too large.
        const size_t room = TMetricsEndpoint::kRequestCap + 1 - FInput.size();
        FSocket.async_read_some(
            asio::buffer(FChunk.data(), std::min(room, FChunk.size())),
            [self = shared_from_this()](const std::error_code& error, size_t got) {
                if (self->FState != EState::Reading) return;
                if (error) {
                    self->Close();
                    return;
                }
                self->FInput.append(self->FChunk.data(), got);
                self->TryServe();
            });
    }

    void Refuse(int status) {
        Write(
            Answer(status, kTextType, RefusalText(status),
                   status == 405 ? "Allow: GET\r\nConnection: close\r\n" : "Connection: close\r\n"),
            false);
    }

    void Write(std::string answer, bool keepAlive) {
        FState = EState::Answering;
        SetDeadline(kWriteTimeout);
        auto bytes = std::make_shared<std::string>(std::move(answer));
        asio::async_write(
            FSocket, asio::buffer(*bytes),
            [self = shared_from_this(), bytes, keepAlive](const std::error_code& error, size_t) {
                if (self->FState != EState::Answering) return;
                if (error)
                    self->Close();
                else
                    self->AfterAnswer(keepAlive);
            });
    }

    void AfterAnswer(bool keepAlive) {
        if (keepAlive) {
            AwaitRequest();
            return;
        }
        // The client sees the end at once; what it still sends is read and dropped for a while.
        FState = EState::Ending;
        std::error_code ignored;
        FSocket.shutdown(tcp::socket::shutdown_send, ignored);
        SetDeadline(kLinger);
        Drain();
    }

    void Drain() {
        FSocket.async_read_some(asio::buffer(FChunk),
                                [self = shared_from_this()](const std::error_code& error, size_t) {
                                    if (self->FState != EState::Ending) return;
                                    if (error)
                                        self->Close();
                                    else
                                        self->Drain();
                                });
    }

    // On a page writer: hands bytes to the loop to send and waits until the socket took them;
    // false when the connection ended or the socket did not take them in time.
    bool Send(std::string bytes) {
        auto sent = std::make_shared<std::promise<bool>>();
        auto result = sent->get_future();
        asio::post(
            FSocket.get_executor(), [self = shared_from_this(), sent,
                                     bytes = std::make_shared<std::string>(std::move(bytes))] {
                if (self->FState != EState::Paging) {
                    sent->set_value(false);
                    return;
                }
                self->SetDeadline(kWriteTimeout);
                asio::async_write(self->FSocket, asio::buffer(*bytes),
                                  [self, sent, bytes](const std::error_code& error, size_t) {
                                      const bool going = !error && self->FState == EState::Paging;
                                      if (going) self->CancelDeadline();
                                      sent->set_value(going);
                                  });
            });
        try {
            return result.get();
        } catch (const std::future_error&) {
            // The loop ended without sending them.
            return false;
        }
    }

    TServer& FServer;
    tcp::socket FSocket;
    asio::steady_timer FDeadline{FSocket.get_executor()};
    uint64_t FDeadlineGeneration = 0;
    const std::string FAddress;
    EState FState = EState::Reading;
    std::string FInput;
    std::array<char, kReadChunk> FChunk{};
    // The request being answered; a page writer reads it while the loop leaves it alone.
    THttpRequest FRequest;
};

TMetricsEndpoint::TServer::TServer(TMetricsOptions options, TPage page, THealthy healthy)
    : FOptions(std::move(options)), FPage(std::move(page)), FHealthy(std::move(healthy)) {
    Listen();
    Accept();
    FLoop = std::thread([this] {
        for (;;) {
            try {
                FIo.run();
                return;
            } catch (const std::exception&) {
                // A handler that failed (no memory, a health check that threw) leaves its
                // connection to its deadline or to the stop; the others go on.
            }
        }
    });
}

TMetricsEndpoint::TServer::~TServer() {
    asio::post(FIo, [this] {
        FStopping = true;
        std::error_code ignored;
        FAcceptor.close(ignored);
        FAcceptRetry.cancel();
        for (const auto& connection : std::vector(FOpen.begin(), FOpen.end())) connection->Close();
    });
    {
        std::lock_guard lock(FMutex);
        FWritersStop = true;
    }
    FWake.notify_all();
    for (auto& writer : FWriters) writer.join();
    // With every connection closed the loop runs out of work.
    FWork.reset();
    FLoop.join();
}

void TMetricsEndpoint::TServer::Listen() {
    std::error_code error;
    tcp::resolver resolver(FIo);
    const auto found =
        resolver.resolve(FOptions.Address, std::to_string(FOptions.Port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, error);
    for (const auto& entry : found) {
        tcp::acceptor acceptor(FIo);
        acceptor.open(entry.endpoint().protocol(), error);
        // A second process must not share the port: the address is reused, the port is not.
        if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error) acceptor.bind(entry.endpoint(), error);
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) continue;
        FPort = acceptor.local_endpoint().port();
        FAcceptor = std::move(acceptor);
        return;
    }
    throw std::runtime_error("cannot listen on " + FOptions.Address + ":" +
                             std::to_string(FOptions.Port));
}

void TMetricsEndpoint::TServer::Accept() {
    FAcceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
        if (FStopping || error == asio::error::operation_aborted) return;
        if (error) {
            FAcceptRetry.expires_after(kAcceptRetry);
            FAcceptRetry.async_wait([this](const std::error_code& waited) {
                if (!waited && !FStopping) Accept();
            });
            return;
        }
        Admit(std::move(socket));
        Accept();
    });
}

void TMetricsEndpoint::TServer::Admit(tcp::socket socket) {
    std::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) return;
    const std::string address = peer.address().to_string();
    size_t& held = FPerAddress[address];
    if (held >= FOptions.ConnectionsPerAddress || FOpen.size() >= FOptions.Connections) {
        if (held == 0) FPerAddress.erase(address);
        // Told so if the socket takes it at once, and closed: a refused client holds nothing.
        const std::string refusal =
            Answer(503, kTextType, RefusalText(503), "Connection: close\r\n");
        socket.non_blocking(true, error);
        if (!error) socket.write_some(asio::buffer(refusal), error);
        socket.shutdown(tcp::socket::shutdown_both, error);
        return;
    }
    ++held;
    auto connection = std::make_shared<TConnection>(*this, std::move(socket), address);
    FOpen.insert(connection);
    connection->AwaitRequest();
}

void TMetricsEndpoint::TServer::Forget(const std::shared_ptr<TConnection>& connection) {
    const auto held = FPerAddress.find(connection->Address());
    if (held != FPerAddress.end() && --held->second == 0) FPerAddress.erase(held);
    FOpen.erase(connection);
}

void TMetricsEndpoint::TServer::QueuePage(std::shared_ptr<TConnection> connection) {
    {
        std::lock_guard lock(FMutex);
        if (FWritersStop) return;
        FPages.push_back(std::move(connection));
        if (FIdleWriters < FPages.size() && FWriters.size() < kPageWriters)
            FWriters.emplace_back([this] { WritePages(); });
    }
    FWake.notify_one();
}

void TMetricsEndpoint::TServer::WritePages() {
    for (;;) {
        std::shared_ptr<TConnection> next;
        {
            std::unique_lock lock(FMutex);
            ++FIdleWriters;
            FWake.wait(lock, [this] { return FWritersStop || !FPages.empty(); });
            --FIdleWriters;
            if (FWritersStop) return;
            next = std::move(FPages.front());
            FPages.pop_front();
        }
        next->WritePage();
    }
}

TMetricsEndpoint::TMetricsEndpoint(TMetricsOptions options, TPage page, THealthy healthy)
    : FServer(std::make_unique<TServer>(std::move(options), std::move(page), std::move(healthy))),
      FPort(FServer->Port()) {}

TMetricsEndpoint::~TMetricsEndpoint() = default;

}  // namespace identsrv
