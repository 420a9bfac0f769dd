// The HTTP endpoint that monitoring scrapes: GET /metrics (the metrics page) and GET /healthz
// (200 while the server runs, 503 otherwise). One thread waits on every connection at once and
// answers what is quick; pages are written by a few threads of their own. Anything else is
// refused: other methods, other paths, requests larger than a few kilobytes, clients that do not
// send their whole request in time and addresses that hold too many connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace identsrv {

struct TMetricsOptions {
    std::string Address = "127.0.0.1";
    uint16_t Port = 0;  // 0: a free port the system picks
    bool PerObject = false;
    // How long a client may take to send its whole request, from connecting or from the end of
    // the answer before; then it is cut off.
    std::chrono::milliseconds ReadTimeout{5000};
    // How many connections one address may hold at once, and all addresses together; one more is
    // refused with 503 and closed.
    std::size_t ConnectionsPerAddress = 16;
    std::size_t Connections = 256;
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
    // Stops serving: every connection is closed, and a page being written stops at its next part.
    ~TMetricsEndpoint();
    TMetricsEndpoint(const TMetricsEndpoint&) = delete;
    TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

    // The port it listens on.
    uint16_t Port() const { return FPort; }

    // The largest request taken, request line and headers together, and the longest path; a
    // request has no body.
    static constexpr size_t kRequestCap = 16 * 1024;
    static constexpr size_t kPathCap = 8 * 1024;

    class TServer;

  private:
    std::unique_ptr<TServer> FServer;
    uint16_t FPort = 0;
};

}  // namespace identsrv
