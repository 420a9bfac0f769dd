// The metrics page: the server's state and counters in the Prometheus text exposition format,
// with a set of series per object when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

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

    // startMs: when the program started, in milliseconds since the epoch.
    TMetricsPage(TGauges gauges, int64_t startMs);

    // The page; with perObject, also each object's series, labelled with its identifier and
    // internal port.
    std::string Build(bool perObject) const;

  private:
    void ObjectSeries(std::string& out) const;

    TGauges FGauges;
    int64_t FStartMs;
};

}  // namespace identsrv
