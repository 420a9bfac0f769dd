// Reading and writing a project of 100 000 objects, plain and compressed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace {

using namespace identsrv;
namespace fs = std::filesystem;

constexpr int kObjects = 100'000;

fs::path Folder() {
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / "identsrv-project-bench";
        fs::create_directories(path / "keys");
        SetPasswordKeyFolder(path / "keys");
        return path;
    }();
    return folder;
}

void FillRegistry() {
    for (int i = 0; i < kObjects; ++i) {
        auto object = TTreeNodeData::Create();
        object->SetName("Насосная станция " + std::to_string(i));
        object->SetPath("\\\\Водоканал\\Район " + std::to_string(i % 100) + "\\");
        object->ID().SetAsString("0," + std::to_string(10'000'000 + i));
        object->SetPort(static_cast<uint16_t>(1 + i % 65'000));
        object->PhoneBook().SetAsString("+7900" + std::to_string(1'000'000 + i) +
                                        ",,3,-1,0,,8:00:00,17:00:00");
        object->SetCommaText("\"ввод 1\",\"счётчик\"");
    }
}

// Empties the registry as opening a project does.
void EmptyRegistry(std::optional<TRegistryLifetime>& registry) {
    registry.reset();
    registry.emplace();
}

void BM_WriteProject(benchmark::State& state) {
    const TRegistryLifetime registry;
    FillRegistry();
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    project.WriteWithCompress = state.range(0) != 0;
    const std::string file = (Folder() / "write.csr").string();
    // The first write hashes the default administrator password, once for the project's life.
    project.WriteProject(file);
    for (auto _ : state) {
        if (!project.WriteProject(file)) state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_WriteProject)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond);

void BM_ReadProject(benchmark::State& state) {
    std::optional<TRegistryLifetime> registry{std::in_place};
    FillRegistry();
    const std::string file = (Folder() / "read.csr").string();
    {
        TCSRProjectFile writer;
        writer.IgnoreDefaultPass = true;
        writer.WriteWithCompress = state.range(0) != 0;
        writer.WriteProject(file);
    }
    for (auto _ : state) {
        state.PauseTiming();
        EmptyRegistry(registry);
        state.ResumeTiming();
        TCSRProjectFile project;
        project.ReadProject(file);
        if (AllObjects()->Count() != kObjects) state.SkipWithError("objects lost");
    }
}
BENCHMARK(BM_ReadProject)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
