// The metrics page with every object's series at 10 000 and 100 000 objects, all of which have
// carried traffic: writing the page alone, and a whole scrape over loopback through the endpoint,
// plain and compressed as Prometheus asks for it. The page's size is reported beside the time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsPage.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

// A registry of count objects, each with an identifier, an internal port and traffic counted on
// both sides, as after a day of work.
class TBusyRegistry {
  public:
    explicit TBusyRegistry(int count) {
        Objects.reserve(static_cast<size_t>(count));
        const int64_t nowMs = SystemNowMs();
        for (int n = 0; n < count; ++n) {
            auto object = TTreeNodeData::Create();
            object->SetPort(static_cast<uint16_t>(1 + n % 65535));
            object->ID().SetID(std::to_string(4'100'000'000LL + n));
            TObjectCounters& counters = object->Counters().Get();
            counters.CountConnection(TTrafficSide::External);
            counters.CountIdentification(nowMs - n);
            counters.AddReceived(TTrafficSide::External, 1'000'000 + static_cast<uint64_t>(n) * 7,
                                 nowMs - n);
            counters.AddSent(TTrafficSide::Internal, 1'000'000 + static_cast<uint64_t>(n) * 7);
            counters.AddReceived(TTrafficSide::Internal, 20'000 + static_cast<uint64_t>(n), nowMs);
            counters.AddSent(TTrafficSide::External, 20'000 + static_cast<uint64_t>(n));
            Objects.push_back(std::move(object));
        }
    }

    TRegistryLifetime Registry;
    std::vector<std::shared_ptr<TTreeNodeData>> Objects;
};

TMetricsPage Page() {
    return TMetricsPage([] { return TServerGauges{}; }, SystemNowMs());
}

// Writing the page part by part, as a scrape does, with nothing sent.
void BM_WritePerObjectPage(benchmark::State& state) {
    TBusyRegistry registry(static_cast<int>(state.range(0)));
    const TMetricsPage page = Page();
    size_t size = 0;
    for (auto _ : state) {
        size = 0;
        page.Write(true, [&size](std::string_view part) {
            size += part.size();
            benchmark::DoNotOptimize(part.data());
            return true;
        });
    }
    state.counters["page_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WritePerObjectPage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One scrape through the endpoint, read to its end by a plain socket as a scraper reads it;
// gzip as Prometheus sends "Accept-Encoding: gzip". The time is the scrape's wall time, the CPU
// the server's whole process less the reading thread.
void BM_ScrapePerObjectPage(benchmark::State& state) {
    TBusyRegistry registry(static_cast<int>(state.range(0)));
    const bool gzip = state.range(1) != 0;
    auto page = std::make_shared<TMetricsPage>(Page());
    TMetricsOptions options;
    options.PerObject = true;
    TMetricsEndpoint endpoint(
        options,
        [page](bool perObject, const TMetricsEndpoint::TSink& sink) {
            return page->Write(perObject, sink);
        },
        [] { return true; });
    const std::string request = std::string("GET /metrics HTTP/1.1\r\nHost: bench\r\n") +
                                (gzip ? "Accept-Encoding: gzip\r\n" : "") +
                                "Connection: close\r\n\r\n";
    std::vector<char> buffer(1 << 20);
    size_t size = 0;
    for (auto _ : state) {
        const int fd = ConnectTo(endpoint.Port());
        if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            state.SkipWithError("the scrape failed");
            return;
        }
        size = 0;
        for (ssize_t got; (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            size += static_cast<size_t>(got);
        ::close(fd);
    }
    state.counters["transferred_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ScrapePerObjectPage)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->ArgNames({"objects", "gzip"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
