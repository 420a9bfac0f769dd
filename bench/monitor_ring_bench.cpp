// The monitor ring at 100 000 objects in 1 000 groups: one run that rebuilds the object table
// (the group pass over every object, then the rows of the view), in the tree view with the top
// node selected and in the all-objects view, with the window shown and hidden; one run that
// takes 1 000 row refreshes and 1 000 event-log lines; passes of the ring while another thread
// posts 1 000 events a second (their p50, p99 and longest); and clearing the group tree of a
// smaller project, to show how destroying many objects at once grows with their number.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ConsoleOf.h"

namespace identsrv {
namespace {

using namespace bench;

// Clearing the group tree with the box receiving, as deleting a group node does: every
// destroyed object posts its list changes and looks for its references among the entries that
// wait in the box. Argument: the number of groups of 100 objects. Registered first, so that it
// runs before the shared console exists.
void BM_ClearTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto console = std::make_unique<TConsoleOf>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        console->Model.Tree.Clear();
        state.PauseTiming();
        console.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0) * kPerGroup);
    state.counters["objects"] = static_cast<double>(state.range(0) * kPerGroup);
}
BENCHMARK(BM_ClearTree)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Iterations(2)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Arguments: the view filter, whether the window is shown, whether SortData is set.
void BM_Rebuild(benchmark::State& state) {
    TConsoleOf& console = Console();
    const auto style = static_cast<TXViewStyle>(state.range(0));
    console.Project.SortData = state.range(2) != 0;
    console.Show(style, state.range(1) != 0);
    for (auto _ : state) {
        AddToLogBox("", lbTableCommand);
        console.Ring->Run();
    }
    state.counters["rows"] = static_cast<double>(console.Model.Table.Count());
    state.counters["restarts"] = console.Host.Restarts;
    console.Project.SortData = false;
}
BENCHMARK(BM_Rebuild)
    ->ArgNames({"view", "visible", "sorted"})
    ->Args({vsSelected, 1, 0})
    ->Args({vsSelected, 0, 0})
    ->Args({vsTotal, 1, 0})
    ->Args({vsTotal, 0, 0})
    ->Args({vsTotal, 1, 1})
    ->Unit(benchmark::kMillisecond);

// One run with 1 000 row refreshes of objects spread over the table and 1 000 event-log lines,
// in the all-objects view with the window shown. Posting the entries is not measured.
void BM_RowRefreshesAndLogLines(benchmark::State& state) {
    TConsoleOf& console = Console();
    console.Show(vsTotal, true);
    const size_t step = console.Objects.size() / kEntries;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kEntries; ++i) {
            console.Objects[static_cast<size_t>(i) * step]->Refresh({}, 0);
            AddToLogBox("Подключение объекта " + std::to_string(i), lbInfo);
        }
        state.ResumeTiming();
        console.Ring->Run();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kEntries);
    state.counters["log_rows"] = static_cast<double>(console.Model.EventLog.Count());
}
BENCHMARK(BM_RowRefreshesAndLogLines)->Unit(benchmark::kMillisecond);

// Passes of the ring under 1 000 events a second (see PassesUnderEvents). Argument: whether
// every pass also rebuilds the table.
void BM_PassUnderEvents(benchmark::State& state) {
    PassesUnderEvents(state, Console(), state.range(0) != 0);
}
BENCHMARK(BM_PassUnderEvents)
    ->ArgName("rebuild")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
