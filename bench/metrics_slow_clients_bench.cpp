// A scrape of the metrics endpoint while other clients hold connections to it: clients that send
// their request a byte a second, and clients that connect and send nothing. Each of them comes
// from an address of its own on loopback and connects again as soon as the endpoint cuts it off,
// as an attacker would. The time is the scrape's wall time; a scrape that gets no answer within
// 20 seconds is reported as failed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "metrics/MetricsEndpoint.h"

namespace identsrv {
namespace {

constexpr auto kScrapeLimit = 20s;
constexpr auto kDripPeriod = 1s;

// A loopback connection from 127.1.x.y, the address of client number n.
int ConnectFrom(int n, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | static_cast<unsigned>(n + 1));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// Clients that hold connections to the endpoint; with drip, each sends the start of a request
// and then one more byte of a header every second, otherwise nothing at all.
class THoldingClients {
  public:
    THoldingClients(int count, std::uint16_t port, bool drip)
        : FPort(port),
          FDrip(drip),
          FFds(static_cast<size_t>(count), -1),
          FFresh(FFds.size(), true) {
        for (int n = 0; n < count; ++n) Open(n);
        FThread = std::thread([this] {
            while (!FStop.load()) {
                for (int n = 0; n < static_cast<int>(FFds.size()); ++n) Tend(n);
                const auto until = std::chrono::steady_clock::now() + kDripPeriod;
                while (!FStop.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~THoldingClients() {
        FStop = true;
        FThread.join();
        for (const int fd : FFds)
            if (fd >= 0) ::close(fd);
    }
    // How many times the endpoint cut a client off.
    int CutOff() const { return FCutOff.load(); }

  private:
    void Open(int n) {
        int& fd = FFds[static_cast<size_t>(n)];
        fd = ConnectFrom(n, FPort);
        FFresh[static_cast<size_t>(n)] = true;
    }
    // Reconnects a client the endpoint closed, and sends its next byte.
    void Tend(int n) {
        int& fd = FFds[static_cast<size_t>(n)];
        char scratch[4096];
        const ssize_t got = fd < 0 ? 0 : ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
            if (fd >= 0) {
                ::close(fd);
                ++FCutOff;
            }
            Open(n);
        }
        if (!FDrip || fd < 0) return;
        const std::string bytes =
            FFresh[static_cast<size_t>(n)] ? "GET /metrics HTTP/1.1\r\nX-Slow: " : "a";
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
            FFresh[static_cast<size_t>(n)] = false;
    }

    const std::uint16_t FPort;
    const bool FDrip;
    std::vector<int> FFds;
    std::vector<bool> FFresh;
    std::atomic<bool> FStop{false};
    std::atomic<int> FCutOff{0};
    std::thread FThread;
};

// A whole scrape: connect, ask, read to the end; false when no answer came in time.
bool Scrape(std::uint16_t port) {
    const int fd = ConnectTo(port);
    if (fd < 0) return false;
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    bool answered = false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
        const auto until = std::chrono::steady_clock::now() + kScrapeLimit;
        char buffer[65536];
        std::string reply;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                answered = reply.starts_with("HTTP/1.1 200");
                break;
            }
            reply.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return answered;
}

void ScrapeBeside(benchmark::State& state, bool drip) {
    TMetricsEndpoint endpoint(
        {}, [](bool, const TMetricsEndpoint::TSink& sink) { return sink("identsrv_up 1\n"); },
        [] { return true; });
    THoldingClients holding(static_cast<int>(state.range(0)), endpoint.Port(), drip);
    // The holding clients are in place and have sent what they send first.
    std::this_thread::sleep_for(2 * kDripPeriod);
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Scrape(endpoint.Port())) {
            state.SkipWithError("no answer within 20 seconds");
            return;
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        slowest = std::max(slowest, took);
        // Scrapes spread over the clients' life, as Prometheus's come every few seconds.
        std::this_thread::sleep_for(500ms);
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["cut_off"] = holding.CutOff();
}

// clients: how many hold connections; slow: 1 when they send their requests a byte a second, 0
// when they send nothing.
void BM_ScrapeBesideHeldConnections(benchmark::State& state) {
    ScrapeBeside(state, state.range(1) != 0);
}
BENCHMARK(BM_ScrapeBesideHeldConnections)
    ->ArgsProduct({{3, 20, 200}, {1, 0}})
    ->ArgNames({"clients", "slow"})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv

BENCHMARK_MAIN();
