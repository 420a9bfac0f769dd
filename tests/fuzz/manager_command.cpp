// Fuzz target: any chunk received on a manager connection is one command. The protocol answers
// it on a running server with objects named in Latin and Cyrillic, without raising, and the
// selected row's traffic text stays within its cap. The replies are read off the manager's socket
// so that the connection keeps taking them, and a reply made in slices is carried to its end
// through the entries that ask for its next slice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "console/model/ConsoleModel.h"
#include "events/LogBox.h"
#include "manager/ManagerProtocol.h"
#include "platform/CommaText.h"
#include "project/ProjectFile.h"
#include "protocol/Protokit.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/support/LoopbackClient.h"

using namespace identsrv;

namespace {

// Start puts this into Project.MaxFrameCount, and each input is checked against the same value.
constexpr int32_t kTrafficCap = 64;

// A trap stops the process, so the fuzzer records the input that led to it.
void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Tests the condition on the calling thread about once a millisecond, for up to 20 seconds. A
// condition that already holds returns without a sleep. False means the time ran out, so callers
// wrap the call in Check.
bool WaitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct THarness {
    std::shared_ptr<TStringBox> Box = std::make_shared<TStringBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TRegistryLifetime Registry;
    std::shared_ptr<TServerController> Controller;
    std::optional<TServerControllerInstallation> ControllerInstallation;
    TConsoleModel Model;
    std::unique_ptr<TManagerProtocol> Protocol;
    TTcpConnectionPtr Connection;
    int Manager = -1;

    void AddObject(const std::string& name, const std::string& path, const std::string& id,
                   uint16_t strictPort, TPhoneCallMode mode) {
        const auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPath(path);
        object->SetPort(test::FreeFixedPort());
        object->ID().SetID(id);
        object->ID().SetStrictPort(strictPort);
        object->PhoneBook().SetPhone0("+79001234567");
        object->PhoneBook().SetMode(mode);
        object->SetCommaText(WriteCommaText({"ул. Ленина, 5", "line \"two\""}));
    }

    void Start() {
        Project.IpInterface = "127.0.0.1";
        const uint16_t gsm = test::FreeFixedPort();
        Project.ExternalListGSM = TIntList(std::to_string(gsm));
        Project.ManagerEnabled = true;
        Project.ManagerPort = test::FreeFixedPort();
        Project.MaxFrameCount = kTrafficCap;
        AddObject("Котельная №1", "\\\\Город\\Север\\", "100", 0, pmVoice1);
        AddObject("Pump", "\\\\", "100", gsm, pmDisable);
        AddObject("Насос", "\\\\Город\\", "4200000000", 0, pmCSD1);
        AddObject("", "\\\\", "", 0, pmDisable);
        Controller =
            std::make_shared<TServerController>(Project, Messenger, Contexts, TTcpLimits{}, 1);
        ControllerInstallation.emplace(Controller);
        Controller->Start();
        Check(WaitFor([&] { return Controller->Mode() == smRun; }));
        Protocol = std::make_unique<TManagerProtocol>(Model, Project, Messenger);
        Connect();
    }

    // A manager connection with its row, selected.
    void Connect() {
        if (Manager >= 0) close(Manager);
        Manager = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(Project.ManagerPort));
        Check(connect(Manager, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // Cleared so that the wait below can end only on a connection found by its own search.
        Connection = nullptr;
        // The server takes the connection on its own threads, so its context may appear some time
        // after connect has returned.
        Check(WaitFor([&] {
            for (const auto& context : Contexts.Snapshot()) {
                if (context->ConnectionType() == ctManager && context->Context()->Connected())
                    Connection = context->Context();
            }
            return Connection != nullptr;
        }));
        // No log box carries entries here: the test hands them to the protocol itself. Opened adds
        // the connection's row at the end, and that row is selected because Lines shows the
        // selected row's traffic, which each input checks.
        Protocol->Opened(*TStringItem::Make("", lbManagerOpened, 0, Connection));
        Model.ManagerPanel.Select(static_cast<ptrdiff_t>(Model.ManagerPanel.Count()) - 1);
    }

    // Takes what has arrived and returns at once when there is no more. A reply that comes later
    // is read after a following input.
    void Drain() const {
        char buffer[65536];
        while (recv(Manager, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    // Hands the protocol the entries that continue its replies, reading them meanwhile, until
    // none is left; every other entry is dropped.
    void Finish() const {
        Check(WaitFor([&] {
            Drain();
            while (const auto item = Box->ExtractFirst()) {
                if (item->LogBoxType() == lbManagerCommand) Protocol->CommandReceived(*item);
            }
            return Box->Count() == 0;
        }));
    }
};

// Made once and never deleted, so the server runs until the process ends.
THarness* harness = nullptr;

}  // namespace

// The fuzzer calls this once, before the first input. BindProtokit comes before the server starts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BindProtokit();
    harness = new THarness;
    harness->Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!harness->Connection->Connected()) harness->Connect();
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    harness->Protocol->CommandReceived(
        *TStringItem::Make(chunk, lbManagerCommand, 0, harness->Connection));
    harness->Finish();
    Check(harness->Model.ManagerPanel.Lines().size() <= static_cast<size_t>(kTrafficCap));
    return 0;
}
