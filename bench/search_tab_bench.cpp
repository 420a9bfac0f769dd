// The search tab over 100 000 objects: one search for a criterion that only the last object
// meets, from the first object to it, and one that no object meets, to the end of the list. The
// port, phone and color criteria answer through the list's searches, the name, identifier and
// comment criteria walk the list.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "console/model/forms/SearchForm.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

constexpr int kObjects = 100'000;

class TSearchRegistry {
  public:
    TSearchRegistry() {
        for (int n = 0; n < kObjects; ++n) {
            auto object = TTreeNodeData::Create();
            object->SetName("Объект " + std::to_string(n));
            object->SetPort(static_cast<uint16_t>(1 + n % 60000));
            object->ID().SetAsString(std::to_string(4'100'000'000LL + n));
            object->PhoneBook().SetPhone0("+7-900-" + std::to_string(1'000'000 + n));
            object->SetCommaText("Счётчик " + std::to_string(n));
            if (n == kObjects - 1) object->SetBrushingColor(0x00FFFF);
            Objects.push_back(std::move(object));
        }
    }

    TRegistryLifetime Registry;
    std::vector<std::shared_ptr<TTreeNodeData>> Objects;
};

using TSet = std::function<void(TSearchSettings&)>;

void RunSearch(benchmark::State& state, const TSet& set) {
    static TSearchRegistry* const registry = new TSearchRegistry;
    benchmark::DoNotOptimize(registry);
    TSearchForm form;
    set(form.Criteria);
    for (auto _ : state) {
        const TCommandReply reply = form.StartSearch();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["found"] = form.SearchCount;
}

const std::string kLast = std::to_string(kObjects - 1);

// Found at the end of the list.
BENCHMARK_CAPTURE(RunSearch, NameLast,
                  [](TSearchSettings& c) { c.ByNameCheck = true, c.ByName = "Объект " + kLast; });
BENCHMARK_CAPTURE(RunSearch, IDLast, [](TSearchSettings& c) {
    c.ByIDCheck = true, c.ByID = std::to_string(4'100'000'000LL + kObjects - 1);
});
BENCHMARK_CAPTURE(RunSearch, PhoneLast, [](TSearchSettings& c) {
    c.ByPhoneCheck = true, c.ByPhone = std::to_string(1'000'000 + kObjects - 1);
});
BENCHMARK_CAPTURE(RunSearch, CommentLast,
                  [](TSearchSettings& c) { c.ByCommentCheck = true, c.ByComment = "ик " + kLast; });
BENCHMARK_CAPTURE(RunSearch, ColorLast,
                  [](TSearchSettings& c) { c.ByBgColorCheck = true, c.ByBgColor = 0x00FFFF; });
// Not found: the whole list.
BENCHMARK_CAPTURE(RunSearch, PortNone,
                  [](TSearchSettings& c) { c.ByPortCheck = true, c.ByPort = "65000"; });
BENCHMARK_CAPTURE(RunSearch, PhoneNone,
                  [](TSearchSettings& c) { c.ByPhoneCheck = true, c.ByPhone = "555-55"; });
BENCHMARK_CAPTURE(RunSearch, NameNone,
                  [](TSearchSettings& c) { c.ByNameCheck = true, c.ByName = "Котельная"; });

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
