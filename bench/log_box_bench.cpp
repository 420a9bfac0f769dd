// Posting to the log box: entries per second from one and from four threads at once, with the
// consumer draining the queue on another thread as the monitor ring would.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "events/LogBox.h"
#include "registry/ObjectRecord.h"

namespace identsrv {
namespace {

// One box for the whole run, drained by a thread of its own.
struct DrainedBox {
    DrainedBox() {
        drainer = std::thread([this] {
            while (!stop.load()) {
                while (box->ExtractFirst()) {
                }
                std::this_thread::yield();
            }
        });
    }
    ~DrainedBox() {
        stop = true;
        drainer.join();
    }
    std::shared_ptr<TStringBox> box = std::make_shared<TStringBox>();
    TLogBoxInstallation installation{box};
    std::atomic<bool> stop{false};
    std::thread drainer;
};

DrainedBox& Box() {
    static DrainedBox box;
    return box;
}

void BM_PostFrameLine(benchmark::State& state) {
    Box();
    // A frame-monitor line of a 64-byte frame: 192 characters of hexadecimal text.
    const std::string text(192, 'A');
    const auto object = TTreeNodeData::Create();
    for (auto _ : state) AddToLogBox(text, lbFrameToObject, object);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostFrameLine)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
