// Reading and writing a project of 100 000 objects, plain and compressed, the memory that
// reading a large project takes, and the memory that files which are no project or no settings
// file cost before they are refused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/BenchSupport.h"

#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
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

// The resident memory that read adds at its peak and keeps after it, in MiB, read into a
// registry of its own from a trimmed heap; the registry goes untimed.
struct TMemoryUse {
    double PeakMb = 0;
    double KeptMb = 0;
};
template <typename Read>
TMemoryUse MeasureRead(benchmark::State& state, const Read& read) {
    std::optional<TRegistryLifetime> registry{std::in_place};
    malloc_trim(0);
    ResetPeakResident();
    const long before = ResidentKiB();
    read();
    const TMemoryUse use{static_cast<double>(PeakResidentKiB() - before) / 1024,
                         static_cast<double>(ResidentKiB() - before) / 1024};
    state.PauseTiming();
    registry.reset();
    state.ResumeTiming();
    return use;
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
        const TMemoryUse use = MeasureRead(state, [&] {
            TCSRProjectFile project;
            project.ReadProject(file.string());
            if (AllObjects()->Count() != count) state.SkipWithError("objects lost");
        });
        const double fileMb = static_cast<double>(fs::file_size(file)) / (1 << 20);
        state.counters["file_mb"] = fileMb;
        state.counters["peak_rss_growth_mb"] = use.PeakMb;
        state.counters["ratio"] = use.PeakMb / fileMb;
        state.counters["kept_rss_mb"] = use.KeptMb;
        state.counters["peak_bytes_per_object"] = use.PeakMb * (1 << 20) / count;
        state.counters["kept_bytes_per_object"] = use.KeptMb * (1 << 20) / count;
    }
}
BENCHMARK(BM_ReadProjectMemory)
    ->Args({270'000, 0})
    ->Args({270'000, 1})
    ->ArgNames({"objects", "compressed"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A file of size bytes that hold nothing but NUL, with no line break: sparse, so that it costs no
// disk.
bool WriteEmptyBytes(const fs::path& file, off_t size) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) close(fd);
    return written;
}

// A zlib stream of line repeated times times, written a piece at a time.
bool WriteDeflatedRepeats(const fs::path& file, const std::string& line, size_t times) {
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    FILE* out = std::fopen(file.c_str(), "wbe");
    std::string piece;
    while (piece.size() < (1 << 20)) piece += line;
    const size_t perPiece = piece.size() / line.size();
    std::string buffer(1 << 20, '\0');
    bool ok = out != nullptr;
    for (size_t done = 0; ok && done < times;) {
        const size_t now = std::min(perPiece, times - done);
        done += now;
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(now * line.size());
        const int flush = done == times ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            const size_t have = buffer.size() - stream.avail_out;
            ok = std::fwrite(buffer.data(), 1, have, out) == have;
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    if (out) ok = std::fclose(out) == 0 && ok;
    return ok;
}

// What reading a file that is no project (or no settings file) costs before it is refused: the
// resident memory it adds at its peak, and whether it was refused. The files, made once:
//   0: 1 GiB of one byte without a line break (sparse);
//   1: the same, 1 GiB of "A", as a zlib file of about 1 MB;
//   2: 1 000 000 identical object records as a zlib file of about 400 KB;
//   3: a settings file of 512 MiB of one byte (sparse).
// Run it alone (--benchmark_filter=Refused), as the memory benchmark above.
void BM_RefusedFileMemory(benchmark::State& state) {
    const auto kind = state.range(0);
    const fs::path file = Folder() / ("refused-" + std::to_string(kind) + ".csr");
    const std::string record = "Object,Котельная,\\\\Район\\,0000012345,111111,0,6001,,,2\r\n";
    const bool made = fs::exists(file) ||
                      (kind == 0   ? WriteEmptyBytes(file, off_t{1} << 30)
                       : kind == 1 ? WriteDeflatedRepeats(file, std::string(1024, 'A'), 1 << 20)
                       : kind == 2 ? WriteDeflatedRepeats(file, record, 1'000'000)
                                   : WriteEmptyBytes(file, off_t{512} << 20));
    if (!made) {
        state.SkipWithError("the file cannot be made");
        return;
    }
    for (auto _ : state) {
        bool refused = false;
        const TMemoryUse use = MeasureRead(state, [&] {
            if (kind == 3) {
                refused = !LoadAppSettings(file).LoadError.empty();
                return;
            }
            try {
                TCSRProjectFile project;
                project.ReadProject(file.string());
            } catch (const TProjectFileError&) {
                refused = true;
            }
        });
        state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
        state.counters["peak_rss_growth_mb"] = use.PeakMb;
        state.counters["refused"] = refused ? 1 : 0;
    }
}
BENCHMARK(BM_RefusedFileMemory)
    ->DenseRange(0, 3)
    ->ArgName("file")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
