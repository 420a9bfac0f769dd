// The console of the ring benchmarks: a project of groups of 100 objects with its console model,
// log box, server controller and monitor ring; and passes of the ring while another thread posts
// events, measured one by one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

namespace identsrv::bench {

inline constexpr int kGroups = 1000;
inline constexpr int kPerGroup = 100;
inline constexpr int kEntries = 1000;

class TBenchHost : public TMonitorRingHost {
  public:
    int AuthorizedCount() const override { return 0; }
    int ThreadCount() const override { return 3; }
    void RestartApplication() override { ++Restarts; }
    int Restarts = 0;
};

inline std::string GroupName(int group) {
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

// The console of 1 000 groups the benchmarks share, made on first use. A console installs the
// process's registry and log box, which are refused to a second one, so no other console may
// exist beside it.
inline TConsoleOf& Console() {
    static TConsoleOf console(kGroups);
    return console;
}

// Passes of the ring in the all-objects view with the window shown while another thread posts
// 1 000 events a second, half row refreshes of objects spread over the table, half event-log
// lines; the passes follow each other 10 ms apart, as the box's sync event wakes the ring. With
// rebuild every pass also rebuilds the table (a table command before each); afterPass runs
// inside the measured time (a window that shows the pass). Each iteration is one pass; the
// counters give the p50, p99 and longest pass in milliseconds.
inline void PassesUnderEvents(benchmark::State& state, TConsoleOf& console, bool rebuild,
                              const std::function<void()>& afterPass = {}) {
    console.Show(vsTotal, true);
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
        if (afterPass) afterPass();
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

}  // namespace identsrv::bench
