// The monitor ring at 100 000 objects in 1 000 groups: one run that rebuilds the object table
// (the group pass over every object, then the rows of the view), in the tree view with the top
// node selected and in the all-objects view, with the window shown and hidden; one run that
// takes 1 000 row refreshes and 1 000 event-log lines; passes of the ring while another thread
// posts 1 000 events a second (their p50, p99 and longest); and clearing the group tree of a
// smaller project, to show how destroying many objects at once grows with their number.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/model/ConsoleModel.h"
#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {
namespace {

constexpr int kGroups = 1000;
constexpr int kPerGroup = 100;
constexpr int kEntries = 1000;

class TBenchHost : public TMonitorRingHost {
  public:
    int AuthorizedCount() const override { return 0; }
    int ThreadCount() const override { return 3; }
    void RestartApplication() override { ++Restarts; }
    int Restarts = 0;
};

std::string GroupName(int group) {
    char name[32];
    std::snprintf(name, sizeof name, "Группа %04d", group);
    return name;
}

// A project of groups of 100 objects as a project file leaves them: created with their paths,
// one group after the other, put into their group nodes by the first run of the ring.
class TConsoleOf {
  public:
    explicit TConsoleOf(int groups) {
        SetXViewStyle(vsSelected);
        Model.Tree.AddTop("bench.csr");
        Model.Visible = true;
        Ring = std::make_unique<TMonitorRing>(*Box, Model, Project, Host);
        Objects.reserve(static_cast<size_t>(groups) * kPerGroup);
        for (int group = 0; group < groups; ++group) {
            const std::string path = "\\\\" + GroupName(group) + "\\";
            for (int n = 0; n < kPerGroup; ++n) {
                auto object = TTreeNodeData::Create();
                const int number = group * kPerGroup + n;
                object->SetName("Объект " + std::to_string(number));
                object->SetPath(path);
                object->ID().SetID(std::to_string(4'100'000'000LL + number));
                object->SetPort(static_cast<uint16_t>(10000 + number % 50000));
                object->PhoneBook().SetPhone0("+7-900-" + std::to_string(1'000'000 + number));
                object->SetCommaText("Подстанция,ввод " + std::to_string(n));
                Objects.push_back(std::move(object));
            }
        }
        // The first run groups the objects; moving them asks for one more.
        Ring->Run();
        Ring->Run();
    }

    ~TConsoleOf() {
        Ring.reset();
        Model.Table.Truncate(0);
        // Without a receiver, destroying the objects neither posts list changes nor looks for
        // their references among the entries waiting in the box (BM_ClearTree measures that).
        BoxInstallation.reset();
        Model.Tree.Clear();
    }

    // Shows a view: the rows are made once, so that the measured runs reuse them.
    void Show(TXViewStyle style, bool visible) {
        SetXViewStyle(style);
        Model.Tree.Select(Model.Tree.Top());
        Model.Visible = visible;
        AddToLogBox("", lbTableCommand);
        Ring->Run();
    }

    std::shared_ptr<TStringBox> Box = std::make_shared<TStringBox>();
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TConsoleModel Model;
    TBenchHost Host;
    std::optional<TLogBoxInstallation> BoxInstallation{std::in_place, Box};
    TRegistryLifetime Registry;
    const std::shared_ptr<TServerController> Controller =
        std::make_shared<TServerController>(Project, Messenger, Contexts);
    TServerControllerInstallation ControllerInstallation{Controller};
    std::unique_ptr<TMonitorRing> Ring;
    std::vector<std::shared_ptr<TTreeNodeData>> Objects;
};

// The console of the rebuild and ring benchmarks, made on first use. A console installs the
// process's registry and log box, which are refused to a second one, so no other console may
// exist beside it.
TConsoleOf& Console() {
    static TConsoleOf console(kGroups);
    return console;
}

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

// Passes of the ring in the all-objects view with the window shown while another thread posts
// 1 000 events a second, half row refreshes of objects spread over the table, half event-log
// lines; the passes follow each other 10 ms apart, as the box's sync event wakes the ring.
// Argument: whether every pass also rebuilds the table (a table command before each). Each
// iteration is one pass; the counters give the p50, p99 and longest pass in milliseconds.
void BM_PassUnderEvents(benchmark::State& state) {
    TConsoleOf& console = Console();
    console.Show(vsTotal, true);
    const bool rebuild = state.range(0) != 0;
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        const size_t step = console.Objects.size() / kEntries;
        auto next = std::chrono::steady_clock::now();
        for (size_t n = 0; posting; ++n) {
            if (n % 2 == 0)
                console.Objects[(n / 2 % kEntries) * step]->Refresh({}, 0);
            else
                AddToLogBox("Подключение объекта " + std::to_string(n), lbInfo);
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<double> passes;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (rebuild) AddToLogBox("", lbTableCommand);
        const auto start = std::chrono::steady_clock::now();
        console.Ring->Run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        passes.push_back(took.count() * 1e3);
    }
    posting = false;
    poster.join();
    console.Ring->Run();
    std::sort(passes.begin(), passes.end());
    const auto at = [&](double q) {
        return passes[std::min(passes.size() - 1, static_cast<size_t>(q * passes.size()))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = passes.back();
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
