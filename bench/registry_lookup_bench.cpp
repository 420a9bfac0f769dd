// Look-ups in the all-objects list by identifier, port, phone and name at 1 000, 10 000 and
// 100 000 objects: each answers through the list's indexes, so the time per look-up stays flat
// as the registry grows. A walk of the list is measured beside them for comparison, and so is
// destroying every object, which stays linear.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

std::string IdOf(int n) {
    return std::to_string(4'100'000'000LL + n);
}
std::string PhoneOf(int n) {
    const std::string digits = std::to_string(1'000'000 + n);
    return "+7-9" + digits.substr(0, 2) + "-" + digits.substr(2, 3) + "-" + digits.substr(5, 2);
}

// A registry of count objects: unique names, identifiers and phones; every third object bound
// to external port 5001; ports 1 to 60000, repeating.
class TRegistryOf {
  public:
    explicit TRegistryOf(int count) {
        Objects.reserve(static_cast<size_t>(count));
        for (int n = 0; n < count; ++n) {
            auto object = TTreeNodeData::Create();
            object->SetName("Объект " + std::to_string(n));
            object->SetPort(static_cast<uint16_t>(1 + n % 60000));
            object->ID().SetAsString((n % 3 == 0 ? "5001," : "0,") + IdOf(n));
            object->PhoneBook().SetPhone0(PhoneOf(n));
            Objects.push_back(std::move(object));
        }
        // The objects looked up: spread over the list, the last one among them.
        std::mt19937 random(7);
        for (int i = 0; i < 1023; ++i)
            Targets.push_back(static_cast<int>(random() % static_cast<unsigned>(count)));
        Targets.push_back(count - 1);
    }

    TRegistryLifetime Registry;
    std::vector<std::shared_ptr<TTreeNodeData>> Objects;
    std::vector<int> Targets;
};

template <class LookUp>
void RunLookUps(benchmark::State& state, LookUp lookUp) {
    TRegistryOf registry(static_cast<int>(state.range(0)));
    const auto all = AllObjects();
    for (const int n : registry.Targets) {  // builds the index and checks the answers
        if (lookUp(*all, n, registry) == nullptr) state.SkipWithError("an object was not found");
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookUp(*all, registry.Targets[i], registry));
        i = (i + 1) % registry.Targets.size();
    }
}

void BM_FindIDWithPort(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf&) {
        return n % 3 == 0 ? all.FindIDWithPort(IdOf(n), 5001) : all.FindIDWithPort(IdOf(n), 0);
    });
}

void BM_FindIDWithNoPort(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf& registry) {
        const int count = static_cast<int>(registry.Objects.size());
        const int unbound = n % 3 != 0 ? n : n + 1 < count ? n + 1 : n - 1;
        return all.FindIDWithNoPort(IdOf(unbound));
    });
}

void BM_FindPort(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf&) {
        return all.FindPort(1 + n % 60000);
    });
}

void BM_FindPhone(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf&) {
        // The number as a modem reports it.
        const std::string national = std::string("8").append(PhoneOf(n), 2);
        return all.FindPhone(national);
    });
}

void BM_FindName(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf&) {
        return all.FindName("Объект " + std::to_string(n));
    });
}

// What a look-up by identifier costs without an index: a walk of the list.
void BM_WalkForID(benchmark::State& state) {
    RunLookUps(state, [](TTreeNodeDataList& all, int n, const TRegistryOf&) {
        const std::string id = IdOf(n);
        std::shared_ptr<TTreeNodeData> found;
        all.ForEach([&](const std::shared_ptr<TTreeNodeData>& object) {
            if (!found && object->ID().ID() == id) found = object;
        });
        return found;
    });
}

// Destroying every object of a registry whose look-ups have built their indexes, each object
// also in a group list and a view list.
void BM_DestroyAll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TRegistryOf registry(count);
        const auto group = TTreeNodeDataList::Create();
        for (const auto& object : registry.Objects) {
            object->SetList(group);
            ViewList(vsUnactive)->Add(object);
        }
        AllObjects()->FindPort(1);
        AllObjects()->FindIDWithNoPort("1");
        group->FindName("x");
        state.ResumeTiming();
        for (const auto& object : registry.Objects) object->Destroy();
        state.PauseTiming();
        registry.Objects.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_FindIDWithPort)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindIDWithNoPort)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindPort)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindPhone)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindName)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_WalkForID)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_DestroyAll)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
