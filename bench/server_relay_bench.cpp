// The relay server: bytes per second from a client on an object's internal port to the object's
// identified communicator and back, and the CPU the server spends on them (the two socket ends'
// own threads are not counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "project/ProjectFile.h"
#include "protocol/PacketString.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/support/ResponseFrames.h"

namespace identsrv {
namespace {

// Keeps the finished requests; every other entry is let go.
class TRequestCollector : public TLogBoxReceiver {
  public:
    void Add(std::string_view, int32_t type, uint32_t, TLogBoxData data) override {
        // Only finished requests are kept, because their unit carries the stream that the setup
        // needs.
        if (type != lbRequestFinished) return;
        std::lock_guard lock(FLock);
        FUnits.push_back(LogBoxSubject<TUserDataUnit>(data));
    }
    void ClearFieldsData(const void*) override {}
    std::shared_ptr<TUserDataUnit> Take() {
        // Hands out the newest unit and drops the older ones: with three kept, the third is
        // returned and the next call gives null. Null means nothing has come yet, so the call
        // suits polling.
        std::lock_guard lock(FLock);
        if (FUnits.empty()) return nullptr;
        auto unit = FUnits.back();
        FUnits.clear();
        return unit;
    }

  private:
    std::mutex FLock;
    std::vector<std::shared_ptr<TUserDataUnit>> FUnits;
};

void WriteAll(int fd, const std::string& bytes) {
    SendAll(fd, bytes.data(), bytes.size());
}

// Each read overwrites the front of sink, so bytes are counted, not kept, and 8 MiB can pass
// through a 1 MiB sink. The min stops a read from taking bytes beyond size. A result below size
// means the stream ended or failed.
size_t ReadExactly(int fd, std::vector<char>& sink, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, sink.data(), std::min(sink.size(), size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// A server on one object with its client and identified communicator connected.
struct TRelaySetup {
    TRelaySetup() {
        Project.IpInterface = "127.0.0.1";
        // Both ports are chosen and set before Start, since the controller is built from this
        // project.
        const uint16_t gsm = FreePort();
        Project.ExternalListGSM = TIntList(std::to_string(gsm));
        Project.ManagerEnabled = false;
        Object = TTreeNodeData::Create();
        Object->SetPort(FreePort());
        Object->SetInternPortMode(2);
        Controller = std::make_shared<TServerController>(Project, Messenger, Contexts);
        ControllerInstallation.emplace(Controller);
        Controller->Start();
        // Either mode counts as started. The connections below wait for it.
        Await([&] { return Controller->Mode() == smRun || Controller->Mode() == smIdle; });

        Communicator = ConnectTo(gsm);
        TPacketString request;
        request.Items() = {std::string("\xFD\x08\x1F\x0D\x00\x7E\xE2", 7)};
        std::vector<char> sink(64);
        // Encoding the same packet here gives the length of the server's request. The bytes are
        // not compared, only taken off the socket, as leftovers would later be counted as relayed
        // ones.
        ReadExactly(Communicator, sink, request.EncodeRequest().size());
        WriteAll(Communicator, test::ResponseFrame(test::Element("\x01\x02")));
        std::shared_ptr<TUserDataUnit> reply;
        // The answer finishes the request, whose unit arrives through the collector and brings the
        // context of the communicator's connection.
        Await([&] { return (reply = Requests->Take()) != nullptr; });
        const auto context = std::get<std::shared_ptr<TContextInfo>>(reply->Stream());
        // The identification is completed by hand: the context and the object are tied to each
        // other in both directions, and then the status is set to normal. This comes before the
        // client connects, so its bytes have somewhere to go.
        context->SetOwner(Object);
        Object->Extern().SetIOStream(context);
        context->SetStatus(scNormal);

        Client = ConnectTo(Object->Port());
        Await([&] { return Object->Intern().Connected(); });
    }
    // The sockets close first, then the controller goes, then the registry with the object.
    ~TRelaySetup() {
        ::close(Client);
        ::close(Communicator);
    }

    // The order of the members matters, as they are destroyed in reverse: the collector outlives
    // its installation, and the project, messenger and contexts outlive the controller built from
    // them.
    std::shared_ptr<TRequestCollector> Requests = std::make_shared<TRequestCollector>();
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TLogBoxInstallation RequestsInstallation{Requests};
    TRegistryLifetime Registry;
    std::shared_ptr<TServerController> Controller;
    // Optional because the controller it takes exists only once the constructor body has made it.
    std::optional<TServerControllerInstallation> ControllerInstallation;
    std::shared_ptr<TTreeNodeData> Object;
    int Communicator = -1;
    int Client = -1;
};

// state.range(0): 0 client to communicator, 1 communicator to client.
void BM_ServerRelay(benchmark::State& state) {
    // Built outside the loop, so connecting and identifying are not part of the measured time.
    TRelaySetup setup;
    const int from = state.range(0) == 0 ? setup.Client : setup.Communicator;
    const int to = state.range(0) == 0 ? setup.Communicator : setup.Client;
    const std::string block(8 << 20, 'r');
    std::vector<char> sink(1 << 20);
    double endsCpu = 0;
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::atomic<double> senderCpu{0};
        // The sender needs its own thread: 8 MiB do not fit in the socket buffers, so a write with
        // nobody reading would block.
        std::thread sending([&] {
            const double before = ThreadCpuSeconds();
            WriteAll(from, block);
            senderCpu.store(ThreadCpuSeconds() - before);
        });
        const double before = ThreadCpuSeconds();
        if (ReadExactly(to, sink, block.size()) != block.size()) state.SkipWithError("lost bytes");
        endsCpu += ThreadCpuSeconds() - before;
        sending.join();
        // Read only after the join, when the sender has stored its figure.
        endsCpu += senderCpu.load();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
    // The CPU of both socket ends is taken off the total: 3 s in all, 1.2 s at the ends and 2 s of
    // wall time give 90 percent. Several busy threads can push it over 100.
    state.counters["server_cpu_percent"] = 100.0 * (CpuSeconds() - cpuBefore - endsCpu) / wall;
}
BENCHMARK(BM_ServerRelay)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv
