// The HTTP endpoint that monitoring scrapes: GET /metrics (the metrics page) and GET /healthz
// (200 while the server runs, 503 otherwise), served by a small pool of threads of its own.
// Anything else is refused: other methods, other paths, requests larger than a few kilobytes and
// clients that stall.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace identsrv {

struct TMetricsOptions {
    std::string Address = "127.0.0.1";
    uint16_t Port = 0;  // 0: a free port the system picks
    bool PerObject = false;
    // How long a client may take to send each part of its request.
    std::chrono::milliseconds ReadTimeout{5000};
};

class TMetricsEndpoint {
  public:
    // Takes the next part of a page; false when the client has gone.
    using TSink = std::function<bool(std::string_view part)>;
    // Writes the page for /metrics to the sink part by part, with the per-object series when
    // perObject; false when the sink stopped it.
    using TPage = std::function<bool(bool perObject, const TSink& sink)>;
    using THealthy = std::function<bool()>;

    // Binds the address and port and starts serving. Throws std::runtime_error naming them when
    // they cannot be bound.
    TMetricsEndpoint(TMetricsOptions options, TPage page, THealthy healthy);
    // Stops serving; requests being answered finish first.
    ~TMetricsEndpoint();
    TMetricsEndpoint(const TMetricsEndpoint&) = delete;
    TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

    // The port it listens on.
    uint16_t Port() const { return FPort; }

    // The largest request taken, request line and headers together, and the largest body.
    static constexpr size_t kRequestCap = 16 * 1024;
    static constexpr size_t kBodyCap = 0;

  private:
    const TMetricsOptions FOptions;
    std::unique_ptr<httplib::Server> FServer;
    uint16_t FPort = 0;
    std::atomic<bool> FEnded{false};
    std::thread FThread;
};

}  // namespace identsrv
