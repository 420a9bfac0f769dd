// Reading and writing a project of 100 000 objects, plain and compressed, and the memory that
// reading a large project takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "bench/BenchSupport.h"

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

void FillRegistry(int count = kObjects) {
    for (int i = 0; i < count; ++i) {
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

// Writes a project of count objects in a child process, so that this one never holds them.
bool WriteInChild(const fs::path& file, int count, bool compressed) {
    const pid_t child = fork();
    if (child == 0) {
        bool written = false;
        {
            const TRegistryLifetime registry;
            FillRegistry(count);
            TCSRProjectFile project;
            project.IgnoreDefaultPass = true;
            project.WriteWithCompress = compressed;
            written = project.WriteProject(file.string());
        }
        _exit(written ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The resident memory that reading a project of about 50 MB adds at its peak, against the size
// of the file, and what the objects keep once it is read, also per object (the goal is 540 bytes
// at the peak: three times the 190 bytes or so that an object takes in the file). The file is
// written once by a child process. Run it alone (--benchmark_filter=Memory): memory freed by
// benchmarks before it is given back to the system first, but a process that never held more is the
// fair measure.
void BM_ReadProjectMemory(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const bool compressed = state.range(1) != 0;
    const fs::path file =
        Folder() / ("memory-" + std::to_string(count) + (compressed ? "-compressed" : "") + ".csr");
    if (!fs::exists(file) && !WriteInChild(file, count, compressed)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        std::optional<TRegistryLifetime> registry{std::in_place};
        malloc_trim(0);
        ResetPeakResident();
        const long before = ResidentKiB();
        TCSRProjectFile project;
        project.ReadProject(file.string());
        const long peak = PeakResidentKiB();
        const long kept = ResidentKiB();
        if (AllObjects()->Count() != count) state.SkipWithError("objects lost");
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
        const double fileMb = static_cast<double>(fs::file_size(file)) / (1 << 20);
        const double growthMb = static_cast<double>(peak - before) / 1024;
        state.counters["file_mb"] = fileMb;
        state.counters["peak_rss_growth_mb"] = growthMb;
        state.counters["ratio"] = growthMb / fileMb;
        state.counters["kept_rss_mb"] = static_cast<double>(kept - before) / 1024;
        state.counters["peak_bytes_per_object"] = static_cast<double>(peak - before) * 1024 / count;
        state.counters["kept_bytes_per_object"] = static_cast<double>(kept - before) * 1024 / count;
    }
}
BENCHMARK(BM_ReadProjectMemory)
    ->Args({270'000, 0})
    ->Args({270'000, 1})
    ->ArgNames({"objects", "compressed"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
