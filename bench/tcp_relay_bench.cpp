// The TCP server: bytes per second through a relay between two of its connections, and the
// resident memory and CPU time that idle connections cost.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/TcpServer.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;

// Relays what arrives on the source binding to the last connection of the destination binding,
// pausing the source while the destination's queue is over its high-water mark.
void BM_RelayThroughput(benchmark::State& state) {
    // Guards the destination and both bindings, which the handlers read while this function sets
    // them.
    std::mutex mutex;
    TTcpConnectionPtr destination;
    std::shared_ptr<TTcpBinding> sourceBinding, destinationBinding;
    TTcpHandlers handlers;
    handlers.OnConnect = [&](const TTcpConnectionPtr& c) {
        std::lock_guard lock(mutex);
        // A connection on the source binding is ignored here; a later one on the destination
        // binding replaces the earlier.
        if (c->Binding() == destinationBinding) destination = c;
    };
    handlers.OnData = [&](const TTcpConnectionPtr& source) {
        TTcpConnectionPtr target;
        {
            // The target is copied out so that the lock is not held while reading and writing.
            std::lock_guard lock(mutex);
            target = destination;
        }
        // Without a destination the data stays unread, which is why the reader connects first
        // below.
        if (!target || source->Binding() != sourceBinding) return;
        // A false result is taken as a full queue, not as a loss: the piece just read is not
        // written again.
        if (target->Write(source->Read())) return;
        // Pausing comes before the callback is set. The other way round, a drain in between could
        // resume the source first and the pause would then leave it stopped.
        source->PauseReading();
        target->OnDrained([source] { source->ResumeReading(); });
    };
    TTcpServer server(handlers);
    {
        std::lock_guard lock(mutex);
        // Port 0 lets the system choose; the chosen port is read back through Port() after the
        // start.
        sourceBinding = server.AddBinding("127.0.0.1", 0);
        destinationBinding = server.AddBinding("127.0.0.1", 0);
    }
    if (!server.Start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const int reader = ConnectTo(destinationBinding->Port());
    Await([&] {
        std::lock_guard lock(mutex);
        return destination != nullptr;
    });
    const int writer = ConnectTo(sourceBinding->Port());
    const std::string block(1 << 20, 'r');
    std::vector<char> sink(1 << 20);
    for (auto _ : state) {
        // Writing and reading run side by side, as a full block could otherwise fill the buffers
        // and block the only thread.
        std::thread sending([&] {
            for (std::size_t sent = 0; sent < block.size();) {
                const ssize_t n = ::write(writer, block.data() + sent, block.size() - sent);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        });
        for (std::size_t got = 0; got < block.size();) {
            // A read cannot run into the next block, because the next sender starts only after
            // this block has been read and its sender joined.
            const ssize_t n = ::read(reader, sink.data(), sink.size());
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        sending.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
    ::close(writer);
    ::close(reader);
    // Stopped while the locals that the handlers refer to still exist.
    server.Stop();
}
BENCHMARK(BM_RelayThroughput)->UseRealTime();

// Connections that stay idle after connecting: resident memory per connection and the CPU the
// process spends while they wait (the file descriptor limit must allow twice their number).
void BM_IdleConnections(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    // Atomic because the handler counts while this thread polls the value.
    std::atomic<int> connected{0};
    TTcpHandlers handlers;
    handlers.OnConnect = [&](const TTcpConnectionPtr&) { ++connected; };
    handlers.OnData = [](const TTcpConnectionPtr& c) { c->Write(c->Read()); };
    TTcpServer server(handlers);
    auto binding = server.AddBinding("127.0.0.1", 0);
    if (!server.Start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<int> clients;
    for (auto _ : state) {
        // Taken before the first connection, so the growth covers what all of them add to the
        // process, client side included.
        const long before = ResidentKiB();
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectTo(binding->Port());
            if (fd < 0) {
                state.SkipWithError("connecting failed (file descriptor limit?)");
                break;
            }
            clients.push_back(fd);
        }
        // Compared with the clients that did connect, not with count, so the wait can also end
        // after a failed connect.
        Await([&] { return connected == static_cast<int>(clients.size()); });
        const long after = ResidentKiB();
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(5s);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A growth of 90000 KiB over 9000 connections gives 10 KiB each.
        state.counters["KiB_per_connection"] =
            static_cast<double>(after - before) / static_cast<double>(clients.size());
        // 0.05 s of CPU in 5 s of waiting gives 1 percent.
        state.counters["idle_cpu_percent"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    }
    for (const int fd : clients) ::close(fd);
    server.Stop();
}
// One iteration only: the clients stay open until the loop is over, so a second round would divide
// its own growth by the connections of both.
BENCHMARK(BM_IdleConnections)->Arg(9000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
