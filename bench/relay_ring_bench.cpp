// The relay's round trip while the main thread runs the monitor ring over 100 000 objects: a
// communicator identified by the ring as in service, a client on its object's internal port
// playing 64-byte ping-pong, and ring passes 10 ms apart under 1 000 events a second, each one
// also rebuilding the all-objects table of the shown window (rebuild:1) or not (rebuild:0). The
// counters give the round trip's p50, p99, p99.9 and longest in microseconds, and the passes'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ConsoleOf.h"
#include "events/FinishedRequests.h"
#include "tools/commsim/SiteProtocol.h"
#include "tools/commsim/SiteSettings.h"

namespace identsrv {
namespace {

using namespace bench;

constexpr size_t kMessage = 64;
// The identifier of the communicator, which no other object of the console has.
constexpr uint32_t kIdentifier = 20'000'001;

// The communicator of the first object: answers the identification request, then echoes.
void Communicator(int fd, uint32_t identifier) {
    commsim::TSiteSettings settings;
    settings.Identifier = identifier;
    commsim::TSiteProtocol protocol(settings);
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
        if (!protocol.Identified()) {
            const auto out = protocol.Receive(bytes);
            if (out.HangUp || !SendAll(fd, out.Bytes.data(), out.Bytes.size())) break;
        } else if (!SendAll(fd, bytes.data(), bytes.size())) {
            break;
        }
    }
}

// Round trips of 64 bytes until stop; the times in microseconds.
std::vector<double> PingPong(int fd, const std::atomic<bool>& stop, std::atomic<bool>& failed) {
    std::vector<double> rtts;
    rtts.reserve(1 << 18);
    char request[kMessage];
    char answer[kMessage];
    for (uint64_t n = 0; !stop; ++n) {
        std::memset(request, static_cast<int>('a' + n % 26), sizeof request);
        const auto sent = std::chrono::steady_clock::now();
        if (!SendAll(fd, request, kMessage)) break;
        size_t got = 0;
        while (got < kMessage) {
            const ssize_t r = ::recv(fd, answer + got, kMessage - got, 0);
            if (r <= 0) {
                failed = true;
                return rtts;
            }
            got += static_cast<size_t>(r);
        }
        if (std::memcmp(request, answer, kMessage) != 0) failed = true;
        rtts.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent)
                .count());
    }
    return rtts;
}

// Argument: whether every pass also rebuilds the table.
void BM_RelayUnderRing(benchmark::State& state) {
    TConsoleOf& console = Console();
    const auto& object = console.Objects.front();
    const uint16_t gsm = FreePort();
    console.Project.IpInterface = "127.0.0.1";
    console.Project.ExternalListGSM = TIntList(std::to_string(gsm));
    console.Project.ManagerEnabled = false;
    object->ID().SetID(commsim::IdentifierText(kIdentifier));
    object->SetPort(FreePort());
    object->SetInternPortMode(ipmAlways);
    // The ring identifies communicators as the program's does.
    TFinishedRequests requests(*console.Controller, console.Project);
    requests.Install(*console.Ring);
    console.Controller->Start();
    Await([&] { return console.Controller->Mode() == smRun; });

    const int site = ConnectTo(gsm);
    std::thread communicator(Communicator, site, kIdentifier);
    // The ring on this thread identifies the communicator, as the main thread does in service.
    Await([&] {
        console.Ring->Run();
        return object->Extern().Connected();
    });
    const int client = ConnectTo(object->Port());
    Await([&] { return object->Intern().Connected(); });

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::vector<double> rtts;
    std::thread pinger([&] { rtts = PingPong(client, stop, failed); });
    PassesUnderEvents(state, console, state.range(0) != 0);
    stop = true;
    pinger.join();
    ::close(client);
    // A close would not wake the communicator's blocked read.
    ::shutdown(site, SHUT_RDWR);
    communicator.join();
    ::close(site);
    console.Controller->Stop();
    Await([&] { return console.Controller->Mode() == smIdle; });
    console.Ring->Run();
    console.Ring->SetHandler(lbRequestFinished, {});
    console.Ring->SetHandler(lbLinkWithoutReply, {});
    if (failed || rtts.empty()) {
        state.SkipWithError("the relay lost or changed bytes");
        return;
    }
    std::sort(rtts.begin(), rtts.end());
    const auto at = [&](double q) {
        return rtts[std::min(rtts.size() - 1, static_cast<size_t>(q * rtts.size()))];
    };
    state.counters["round_trips"] = static_cast<double>(rtts.size());
    state.counters["rtt_p50_us"] = at(0.5);
    state.counters["rtt_p99_us"] = at(0.99);
    state.counters["rtt_p999_us"] = at(0.999);
    state.counters["rtt_max_us"] = rtts.back();
}
BENCHMARK(BM_RelayUnderRing)
    ->ArgName("rebuild")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv
