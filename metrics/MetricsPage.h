// The metrics page: the server's state and counters in the Prometheus text exposition format,
// with a set of series per object when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace identsrv {

// What the page reads of the running server besides the registry and the counters; taken on the
// thread that serves the page, so every figure must be safe to read from any thread.
struct TServerGauges {
    bool Running = false;
    // Open connections by the type decided for them (undefined, internal, external, manager).
    std::array<uint64_t, 4> Connections{};
    uint64_t Identifying = 0;       // identification requests in flight
    uint64_t MessengerQueued = 0;   // requests waiting to be sent
    uint64_t MessengerWaiting = 0;  // requests sent, waiting for their replies
    uint64_t LogBoxBacklog = 0;     // log box entries the main thread has not taken yet
};

class TMetricsPage {
  public:
    using TGauges = std::function<TServerGauges()>;
    // Takes the next part of the page; false stops the page (the client has gone).
    using TSink = std::function<bool(std::string_view part)>;

    // startMs: when the program started, in milliseconds since the epoch.
    TMetricsPage(TGauges gauges, int64_t startMs);

    // Hands the page to sink in parts of about kPartSize bytes, so that a page of every
    // object's series is never held whole; with perObject, also each object's series, labelled
    // with its identifier and internal port. False when the sink stopped it.
    bool Write(bool perObject, const TSink& sink) const;
    // The whole page at once.
    std::string Build(bool perObject) const;

    static constexpr size_t kPartSize = 256 * 1024;

  private:
    void ServerSeries(std::string& out) const;
    bool ObjectSeries(std::string& out, const TSink& sink) const;

    TGauges FGauges;
    int64_t FStartMs;
};

}  // namespace identsrv
